// The runs of the open scope as a table: newest on top, optionally only those not yet decided.
#pragma once

#include "store/QcModel.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <vector>

// A read-only table of runs. Columns: time, lot, operator, then the value
// and z of each level, then the verdict (a word on the verdict's colour),
// the failed rules and the disposition. Rows run newest first. With the
// filter on, only undecided runs (see Undecided) are rows. Every change is a
// model reset, so a view never sees half of one.
class RunListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The run's id under this role, on every cell.
    static constexpr int RunIdRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Shows Runs (oldest first, as the store gives them) with one value and z
    // column per level of Levels, values with Decimals decimals.
    void SetRuns(std::vector<QcRunRecord> Runs, QStringList Levels, int Decimals);
    // Adds one run (just posted) without reading the others again; a row is inserted when it passes the filter.
    void AddRun(QcRunRecord Run);
    void SetOnlyUndecided(bool On);
    bool OnlyUndecided() const { return FOnlyUndecided; }

    // Every run given, shown or filtered out, oldest first.
    const std::vector<QcRunRecord>& AllRuns() const { return FRuns; }
    // The run at Row, which must be a row.
    const QcRunRecord& RunAt(int Row) const;
    // The row of the run with Id, or -1 when it is not shown.
    int RowOf(std::int64_t Id) const;
    // The column of the verdict, the rules and the disposition.
    int VerdictColumn() const { return 3 + 2 * static_cast<int>(FLevels.size()); }
    int RulesColumn() const { return VerdictColumn() + 1; }
    int DispositionColumn() const { return VerdictColumn() + 2; }

    // A run's time as the lab wrote it (the time of the lab's clock, no zone applied).
    static QDateTime AsWritten(std::chrono::sys_seconds Time);
    static QString VerdictText(RunVerdict Verdict);
    static QString DispositionText(const QcDisposition& Decision);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    void Refilter();

    std::vector<QcRunRecord> FRuns; // oldest first
    std::vector<std::chrono::sys_seconds> FTimes; // the time of each run, as RunTime reads it
    std::vector<int> FRows;      // row -> index into FRuns, newest first
    QStringList FLevels;
    int FDecimals = 2;
    bool FOnlyUndecided = false;
};
