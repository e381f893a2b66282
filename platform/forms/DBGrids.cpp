#include "forms/DBGrids.h"

#include "forms/GridDataModel.h"
#include "forms/GridView.h"

#include <QHeaderView>

TDBGrid::TDBGrid(TComponent* AOwner) : TControl(AOwner, new GridView(this), true)
{
    TControl::SetBounds(Left(), Top(), 320, 120);
}

TDBGrid::~TDBGrid()
{
    Model()->SetDataSource(nullptr);
}

GridView* TDBGrid::View() const
{
    return static_cast<GridView*>(Widget());
}

GridDataModel* TDBGrid::Model() const
{
    return View()->Model();
}

TDataSource* TDBGrid::DataSource() const
{
    return Model()->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* Value)
{
    Model()->SetDataSource(Value);
}

void TDBGrid::SetTitleFont(const TFont& Value)
{
    FTitleFont = Value;
    View()->horizontalHeader()->setFont(ToQFont(Value));
    View()->UpdateColumnWidths();
}
