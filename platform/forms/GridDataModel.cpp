#include "forms/GridDataModel.h"

#include "data/DataSet.h"
#include "data/Field.h"
#include "forms/Application.h"

#include <QColor>

#include <algorithm>
#include <utility>

GridDataModel::GridDataModel(QObject* Parent) : QAbstractTableModel(Parent) {}

int GridDataModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : FRowCount;
}

int GridDataModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() || FColumns.empty() ? 0 : static_cast<int>(FColumns.size() + FComputed.size());
}

TFieldType GridDataModel::ColumnType(int Index) const
{
    if (Index >= FieldColumnCount() && Index < columnCount())
        return ftString;
    return FColumns.at(static_cast<std::size_t>(Index)).Type;
}

void GridDataModel::AddComputedColumn(ComputedColumn Computed)
{
    if (FColumns.empty()) {
        FComputed.push_back(std::move(Computed));
        return;
    }
    const int at = columnCount();
    beginInsertColumns({}, at, at);
    FComputed.push_back(std::move(Computed));
    endInsertColumns();
}

void GridDataModel::ComputedColumnsChanged()
{
    if (FRowCount > 0 && !FComputed.empty() && !FColumns.empty())
        emit dataChanged(index(0, FieldColumnCount()), index(FRowCount - 1, columnCount() - 1));
}

QVariant GridDataModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FRowCount || Index.column() >= columnCount())
        return {};
    const TFieldType type = ColumnType(Index.column());
    if (Index.column() >= FieldColumnCount()) {
        const int row = DataSetRow(Index.row());
        const ComputedColumn& column = FComputed[static_cast<std::size_t>(Index.column() - FieldColumnCount())];
        return row < 0 || Role == Qt::EditRole || !column.Data ? QVariant() : column.Data(row, Role);
    }
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ForegroundRole:
    case Qt::ToolTipRole: {
        const bool text = Role == Qt::DisplayRole || Role == Qt::EditRole;
        const int row = DataSetRow(Index.row());
        if (row < 0)
            return text ? QVariant(QString()) : QVariant();
        const TValue value = DataSet()->ValueAt(row, Index.column());
        if (text)
            return FText.Display(type, value);
        // Text in a number or date-time field is what another program stored: shown as it is, marked.
        if (type == ftString || value.index() != 3)
            return {};
        if (Role == Qt::ForegroundRole)
            return QColor(Qt::red);
        return type == ftDateTime ? QStringLiteral("Not a date and time: the stored text is shown as it is")
                                  : QStringLiteral("Not a number: the stored text is shown as it is");
    }
    case Qt::TextAlignmentRole:
        if (type == ftInteger || type == ftFloat || type == ftCurrency)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

int GridDataModel::DataSetRow(int Row) const
{
    // Between a change of the dataset and the refresh that follows it, the
    // rows shown are still the former ones: skip a new row not shown yet,
    // leave a row that went away empty (-1).
    const int unseen = DataSetRows() - FRowCount;
    if (unseen == 1 && Row >= DataSet()->CurrentRow())
        return Row + 1;
    if (unseen == -1 && Row == FCurrentRow)
        return -1;
    if (unseen == -1 && Row > FCurrentRow)
        return Row - 1;
    return Row;
}

QVariant GridDataModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal) {
        if (Role == Qt::DisplayRole && Section >= FieldColumnCount() && Section < columnCount())
            return FComputed[static_cast<std::size_t>(Section - FieldColumnCount())].Title;
        if (Role == Qt::DisplayRole && Section >= 0 && Section < columnCount())
            return FColumns[static_cast<std::size_t>(Section)].Title;
        if (Role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    if (Role != Qt::DisplayRole || Section != FCurrentRow)
        return {};
    switch (FState) {
    case dsEdit: return QStringLiteral("I");
    case dsInsert: return QStringLiteral("*");
    default: return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags GridDataModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    if (Index.column() >= FieldColumnCount())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool GridDataModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    TDataSet* dataSet = DataSet();
    if (Role != Qt::EditRole || !Active() || !Index.isValid() || Index.row() != dataSet->CurrentRow()
        || Index.column() >= FieldColumnCount())
        return false;
    const QString text = Value.toString();
    if (text == data(Index, Qt::EditRole).toString())
        return false;
    const bool wasBrowsing = dataSet->State() == dsBrowse;
    try {
        dataSet->Edit();
        FText.Write(dataSet->Fields(Index.column()), text);
        return true;
    } catch (...) {
        if (wasBrowsing && !dataSet->Modified())
            dataSet->Cancel();
        ReportLater(std::current_exception());
        return false;
    }
}

bool GridDataModel::PostEdits()
{
    TDataSet* dataSet = DataSet();
    if (!Active() || (dataSet->State() != dsEdit && dataSet->State() != dsInsert))
        return true;
    try {
        dataSet->CheckBrowseMode();
        return true;
    } catch (...) {
        ReportLater(std::current_exception());
        return false;
    }
}

void GridDataModel::ReportLater(std::exception_ptr Error)
{
    if (!FPendingError)
        FPendingError = std::move(Error);
}

void GridDataModel::ReportPendingError(TObject* Sender)
{
    if (std::exception_ptr error = std::exchange(FPendingError, nullptr)) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            if (Application)
                Application->HandleException(Sender);
        }
    }
}

int GridDataModel::DataSetRows() const
{
    if (!Active())
        return 0;
    const TDataSet* dataSet = DataSet();
    return dataSet->RecordCount() + (dataSet->State() == dsInsert ? 1 : 0);
}

std::vector<GridDataModel::Column> GridDataModel::DataSetColumns() const
{
    std::vector<Column> columns;
    if (!Active())
        return columns;
    const TDataSet* dataSet = DataSet();
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField& field = dataSet->Fields(i);
        columns.push_back({QString::fromStdString(field.FieldName()), field.DataType()});
    }
    return columns;
}

bool GridDataModel::SameColumns() const
{
    const std::vector<Column> columns = DataSetColumns();
    return std::equal(columns.begin(), columns.end(), FColumns.begin(), FColumns.end(),
                      [](const Column& a, const Column& b) { return a.Title == b.Title && a.Type == b.Type; });
}

void GridDataModel::Refresh()
{
    const int rows = DataSetRows();
    const int delta = rows - FRowCount;
    // Rows coming or going move the view's current cell with them; it must be told again.
    const bool sameColumns = SameColumns();
    const bool reshaped = delta != 0 || !sameColumns;
    FReshaping = reshaped;
    if (!sameColumns) {
        beginResetModel();
        FColumns = DataSetColumns();
        FRowCount = rows;
        FCurrentRow = -1;
        endResetModel();
    } else if (delta == 1) {
        const int at = std::clamp(DataSet()->CurrentRow(), 0, FRowCount);
        beginInsertRows({}, at, at);
        FRowCount = rows;
        endInsertRows();
    } else if (delta == -1) {
        const int at = std::clamp(FCurrentRow, 0, FRowCount - 1);
        beginRemoveRows({}, at, at);
        FRowCount = rows;
        if (FCurrentRow >= FRowCount)
            FCurrentRow = FRowCount - 1;
        endRemoveRows();
    } else if (delta != 0) {
        beginResetModel();
        FRowCount = rows;
        FCurrentRow = -1;
        endResetModel();
    }
    FReshaping = false;
    if (FRowCount > 0 && !FColumns.empty())
        emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
    FollowCursor(reshaped);
}

void GridDataModel::FollowCursor(bool Always)
{
    const int row = (Active() && FRowCount > 0) ? std::clamp(DataSet()->CurrentRow(), 0, FRowCount - 1) : -1;
    const TDataSetState state = Active() ? DataSet()->State() : dsInactive;
    const int former = std::exchange(FCurrentRow, row);
    const TDataSetState formerState = std::exchange(FState, state);
    if (former == row && formerState == state && !Always)
        return;
    if (former >= 0 && former < FRowCount)
        emit headerDataChanged(Qt::Vertical, former, former);
    if (row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
    if (former != row || Always)
        emit CurrentRowChanged(row);
}

void GridDataModel::ActiveChanged()
{
    Refresh();
}

void GridDataModel::EditingChanged()
{
    // The row set changes with the data change that follows; here only the indicator does.
    if (FCurrentRow < 0)
        return;
    FState = Active() ? DataSet()->State() : dsInactive;
    emit headerDataChanged(Qt::Vertical, FCurrentRow, FCurrentRow);
}

void GridDataModel::DataSetChanged()
{
    Refresh();
}

void GridDataModel::DataSetScrolled(int)
{
    FollowCursor(false);
}

void GridDataModel::RecordChanged(TField*)
{
    if (FCurrentRow >= 0 && FCurrentRow < FRowCount && !FColumns.empty())
        emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

void GridDataModel::UpdateData()
{
    emit UpdateDataRequested();
}
