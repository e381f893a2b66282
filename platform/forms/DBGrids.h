// The data-aware grid control.
#pragma once

#include "core/Classes.h"
#include "forms/Controls.h"
#include "forms/Graphics.h"

class TDataSource;
class GridDataModel;
class GridView;

// A grid that shows the records of the dataset behind DataSource, one column
// per field titled with the field name, with a title row and a record
// indicator. The grid follows the dataset's cursor and moves it; editing,
// inserting (Insert) and deleting (Ctrl+Delete, after a confirmation) go
// through the dataset.
class TDBGrid : public TControl {
public:
    explicit TDBGrid(TComponent* AOwner);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Value);
    const TFont& TitleFont() const { return FTitleFont; }
    void SetTitleFont(const TFont& Value);

    GridView* View() const;
    GridDataModel* Model() const;

private:
    TFont FTitleFont;
};
