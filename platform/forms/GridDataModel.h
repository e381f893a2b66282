// The Qt table model behind a data-aware grid: a data link that shows its dataset's records.
#pragma once

#include "data/DataLink.h"
#include "forms/FieldText.h"

#include <QAbstractTableModel>

#include <exception>
#include <functional>
#include <vector>

class TDataSet;

// Presents the records of the dataset behind a data source as rows and its
// fields as columns, titled with the field names. Values are read on demand
// with TDataSet::ValueAt, so the model keeps no per-row state however many
// records there are. While the dataset inserts, the new record shows as an
// extra row at its current row.
//
// Notifications: every change is bracketed (begin/endResetModel,
// begin/endInsertRows, begin/endRemoveRows) or signalled with dataChanged;
// CurrentRowChanged tells the view where the dataset's cursor went. A
// dataset with disabled controls sends nothing, and the model shows what it
// last saw until the one refresh that follows.
//
// Editing: setData writes typed text into the current record (putting the
// dataset into edit state); PostEdits posts it. Qt's submit() is left alone:
// the view calls it on every change of the current row, also when it only
// follows the dataset. Their errors are kept until the view has closed its
// editor and calls ReportPendingError, so that a dialog never opens inside
// the editor's own event handling; nothing is stored by a failed write.
//
// Computed columns: a host may add read-only columns after the fields, whose
// cells a function gives from the record's row (a verdict, a score). They
// stay when the fields change; ComputedColumnsChanged repaints them.
class GridDataModel : public QAbstractTableModel, public TDataLink {
    Q_OBJECT

public:
    explicit GridDataModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    // Posts the record being edited or inserted (a record left unchanged is
    // cancelled). False when the post failed; the error is reported.
    bool PostEdits();

    // Passes a kept editing error to Application->HandleException.
    void ReportPendingError(TObject* Sender);

    // True while rows or columns are being inserted, removed or reset.
    bool Reshaping() const { return FReshaping; }

    // The row of the dataset's cursor as the model last showed it; -1 when closed or empty.
    int CurrentRow() const { return FCurrentRow; }
    // The field type of a column; ftString for a computed column.
    TFieldType ColumnType(int Index) const;

    // A read-only column shown after the fields: Data gives a cell's value for
    // a Qt role from the record's 0-based row (an empty QVariant for none).
    struct ComputedColumn {
        QString Title;
        std::function<QVariant(int Row, int Role)> Data;
    };
    void AddComputedColumn(ComputedColumn Computed);
    // Tells the views that every computed cell may show something new.
    void ComputedColumnsChanged();
    // The number of columns that show fields, before the computed ones.
    int FieldColumnCount() const { return static_cast<int>(FColumns.size()); }

signals:
    // The dataset's cursor is now at Row (-1 for none).
    void CurrentRowChanged(int Row);
    // A record is about to be posted: an open editor should write its text now.
    void UpdateDataRequested();

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int Distance) override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;

private:
    struct Column {
        QString Title;
        TFieldType Type = ftUnknown;
    };

    // Brings rows and columns in line with the dataset, with the fitting brackets.
    void Refresh();
    // Moves the indicator to the dataset's current row and tells the view
    // when the row changed, or Always.
    void FollowCursor(bool Always);
    int DataSetRows() const;
    // The dataset row a shown row stands for; -1 for a row that went away.
    int DataSetRow(int Row) const;
    bool SameColumns() const;
    std::vector<Column> DataSetColumns() const;
    // Keeps Error for ReportPendingError; the first one kept wins.
    void ReportLater(std::exception_ptr Error);

    FieldText FText;
    std::vector<Column> FColumns;
    std::vector<ComputedColumn> FComputed; // shown after the field columns
    int FRowCount = 0;
    int FCurrentRow = -1;
    TDataSetState FState = dsInactive; // as the indicator shows it
    std::exception_ptr FPendingError;  // an editing error not yet reported
    bool FReshaping = false;           // inside a begin/end bracket of rows or columns
};
