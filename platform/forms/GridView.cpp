#include "forms/GridView.h"

#include "core/Dialogs.h"
#include "core/SysUtils.h"
#include "data/DataSet.h"
#include "forms/Application.h"
#include "forms/FieldText.h"
#include "forms/GridDataModel.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// The texts a column of this field kind shows at its widest, as a display
// width counts it: whole numbers of four digits, floats of three digits and
// two decimals with the decimal separator, date-times in the locale's form
// (every month, so the longest month name counts), other text of 12 characters.
QStringList typicalTexts(TFieldType Type)
{
    switch (Type) {
    case ftInteger: return {QStringLiteral("0000")};
    case ftFloat:
    case ftCurrency: return {QStringLiteral("000") + QString::fromStdString(FormatSettings.DecimalSeparator) + QStringLiteral("00")};
    case ftDateTime: {
        const FieldText text;
        QStringList texts;
        for (int month = 1; month <= 12; ++month)
            texts << text.Display(ftDateTime, TValue{EncodeDateTime(2000, month, 28, 20, 58, 58, 0)});
        return texts;
    }
    default: return {QString(12, QLatin1Char('0'))};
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
    // What the item delegate, the grid line and the header leave around their text.
    const int cellMargins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + (showGrid() ? 1 : 0);
    const int titleMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    for (int column = 0; column < FModel->columnCount(); ++column) {
        int width = 0;
        for (const QString& text : typicalTexts(FModel->ColumnType(column)))
            width = std::max(width, metrics.horizontalAdvance(text) + cellMargins);
        const QString title = FModel->headerData(column, Qt::Horizontal).toString();
        setColumnWidth(column, std::max(width, titleMetrics.horizontalAdvance(title) + titleMargins));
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

void GridView::focusOutEvent(QFocusEvent* Event)
{
    QTableView::focusOutEvent(Event);
    // The focus has moved by now; into the grid's own cell editor, or to another window, it has not left.
    const QWidget* next = QApplication::focusWidget();
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet || dataSet->State() != dsInsert || dataSet->Modified() || !next || next == this || isAncestorOf(next)
        || next->window() != window())
        return;
    HandleEvent(FSender, [dataSet] { dataSet->Cancel(); });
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
