#include "forms/GridView.h"

#include "core/Dialogs.h"
#include "data/DataSet.h"
#include "forms/Application.h"
#include "forms/GridDataModel.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <utility>

namespace {

// Characters of a typical value, by field type.
int typicalCharacters(TFieldType Type)
{
    switch (Type) {
    case ftInteger: return 6;
    case ftFloat:
    case ftCurrency: return 8;
    case ftDateTime: return 0; // measured from a formatted date-time
    default: return 12;
    }
}

} // namespace

GridView::GridView(TObject* Sender) : FSender(Sender), FModel(new GridDataModel(this))
{
    setModel(FModel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsClickable(true);
    verticalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    UpdateMetrics();

    connect(FModel, &GridDataModel::CurrentRowChanged, this, &GridView::FollowCursor);
    connect(FModel, &GridDataModel::UpdateDataRequested, this, &GridView::CommitEditor);
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        UpdateColumnWidths();
        FollowCursor(FModel->CurrentRow());
    });
}

void GridView::UpdateMetrics()
{
    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 6);
    horizontalHeader()->setMinimumHeight(rowHeight);
    horizontalHeader()->setFixedHeight(rowHeight);
    UpdateColumnWidths();
}

void GridView::UpdateColumnWidths()
{
    const QFontMetrics metrics = fontMetrics();
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    for (int column = 0; column < FModel->columnCount(); ++column) {
        const TFieldType type = FModel->ColumnType(column);
        int width = metrics.horizontalAdvance(QLatin1Char('0')) * typicalCharacters(type);
        if (type == ftDateTime) {
            const QString text = FieldText().Display(ftDateTime, TValue{45000.5});
            width = metrics.horizontalAdvance(text);
        }
        const QString title = FModel->headerData(column, Qt::Horizontal).toString();
        width = std::max(width, titleMetrics.horizontalAdvance(title)) + 8;
        setColumnWidth(column, width);
    }
}

void GridView::showEvent(QShowEvent* Event)
{
    QTableView::showEvent(Event);
    if (std::exchange(FScrollOnShow, false) && currentIndex().isValid())
        scrollTo(currentIndex());
}

void GridView::changeEvent(QEvent* Event)
{
    QTableView::changeEvent(Event);
    if (Event->type() == QEvent::FontChange)
        UpdateMetrics();
}

TDataSet* GridView::ActiveDataSet() const
{
    return FModel->Active() ? FModel->DataSet() : nullptr;
}

void GridView::FollowCursor(int Row)
{
    if (Row < 0 || Row >= FModel->rowCount())
        return;
    const int column = std::max(currentIndex().column(), 0);
    const QModelIndex target = FModel->index(Row, column);
    if (!target.isValid())
        return;
    FFollowing = true;
    if (currentIndex() != target)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    // Scrolling lays the rows out; a hidden view does that once, when it is shown.
    if (isVisible())
        scrollTo(target);
    else
        FScrollOnShow = true;
    FFollowing = false;
}

void GridView::currentChanged(const QModelIndex& Current, const QModelIndex& Previous)
{
    const bool wasEditing = state() == QAbstractItemView::EditingState;
    // Closes an open editor; moving to another row posts its record (closeEditor).
    QTableView::currentChanged(Current, Previous);
    // While rows come and go Qt moves the current cell by itself; that is no move of the user's.
    if (FFollowing || FModel->Reshaping() || !Current.isValid())
        return;
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet)
        return;
    const int from = dataSet->CurrentRow();
    // After a post that failed (and was reported) the dataset stays on its record.
    const bool postFailed = wasEditing && dataSet->State() != dsBrowse;
    if (Current.row() != from && !postFailed)
        HandleEvent(FSender, [&] { dataSet->MoveBy(Current.row() - from); });
    if (FModel->CurrentRow() != Current.row())
        FollowCursor(FModel->CurrentRow());
}

void GridView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    QTableView::closeEditor(Editor, Hint);
    if (Hint == QAbstractItemDelegate::SubmitModelCache)
        FModel->PostEdits();
    FModel->ReportPendingError(FSender);
}

void GridView::CommitEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget* editor = indexWidget(currentIndex()))
        commitData(editor);
}

void GridView::keyPressEvent(QKeyEvent* Event)
{
    TDataSet* dataSet = ActiveDataSet();
    if (dataSet && state() != QAbstractItemView::EditingState) {
        const Qt::KeyboardModifiers modifiers = Event->modifiers() & ~Qt::KeypadModifier;
        if (Event->key() == Qt::Key_Insert && modifiers == Qt::NoModifier) {
            HandleEvent(FSender, [dataSet] { dataSet->Insert(); });
            return;
        }
        if (Event->key() == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
            HandleEvent(FSender, [dataSet] {
                if (!dataSet->IsEmpty() || dataSet->State() == dsInsert)
                    if (MessageDlg("Delete record?", mtConfirmation, mbYes | mbNo, 0) == mrYes)
                        dataSet->Delete();
            });
            return;
        }
        if (Event->key() == Qt::Key_Escape && dataSet->State() != dsBrowse) {
            HandleEvent(FSender, [dataSet] { dataSet->Cancel(); });
            return;
        }
    }
    QTableView::keyPressEvent(Event);
}
