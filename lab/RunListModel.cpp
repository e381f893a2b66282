#include "RunListModel.h"

#include "StoredRun.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace {

QString Number(double Value, int Decimals)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'f', Decimals);
}

} // namespace

void RunListModel::SetRuns(std::vector<QcRunRecord> Runs, QStringList Levels, int Decimals)
{
    beginResetModel();
    FRuns = std::move(Runs);
    FTimes.clear();
    FTimes.reserve(FRuns.size());
    for (const QcRunRecord& run : FRuns)
        FTimes.push_back(RunTime(run));
    FLevels = std::move(Levels);
    FDecimals = Decimals;
    Refilter();
    endResetModel();
}

void RunListModel::AddRun(QcRunRecord Run)
{
    const bool shown = !FOnlyUndecided || Undecided(Run);
    const std::chrono::sys_seconds time = RunTime(Run);
    // Rows run newest first: the row goes before the first shown run older than it.
    int row = 0;
    while (row < static_cast<int>(FRows.size()) && FTimes[static_cast<std::size_t>(FRows[static_cast<std::size_t>(row)])] >= time)
        ++row;
    // The runs stay oldest first (a run entered late for an earlier time goes among them), and the rows follow their runs.
    const auto index = std::upper_bound(FTimes.begin(), FTimes.end(), time) - FTimes.begin();
    const auto insert = [&] {
        for (int& shownIndex : FRows)
            shownIndex += shownIndex >= index ? 1 : 0;
        FRuns.insert(FRuns.begin() + index, std::move(Run));
        FTimes.insert(FTimes.begin() + index, time);
    };
    if (!shown) {
        insert();
        return;
    }
    beginInsertRows({}, row, row);
    insert();
    FRows.insert(FRows.begin() + row, static_cast<int>(index));
    endInsertRows();
}

void RunListModel::SetOnlyUndecided(bool On)
{
    if (On == FOnlyUndecided)
        return;
    beginResetModel();
    FOnlyUndecided = On;
    Refilter();
    endResetModel();
}

void RunListModel::Refilter()
{
    FRows.clear();
    for (int i = static_cast<int>(FRuns.size()) - 1; i >= 0; --i)
        if (!FOnlyUndecided || Undecided(FRuns[static_cast<std::size_t>(i)]))
            FRows.push_back(i);
    // The store gives runs in time order; a run entered late for an earlier time sorts by its time.
    std::stable_sort(FRows.begin(), FRows.end(), [&](int A, int B) {
        return FTimes[static_cast<std::size_t>(A)] > FTimes[static_cast<std::size_t>(B)];
    });
}

const QcRunRecord& RunListModel::RunAt(int Row) const
{
    return FRuns.at(static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(Row))));
}

int RunListModel::RowOf(std::int64_t Id) const
{
    for (std::size_t row = 0; row < FRows.size(); ++row)
        if (FRuns[static_cast<std::size_t>(FRows[row])].Id == Id)
            return static_cast<int>(row);
    return -1;
}

QDateTime RunListModel::AsWritten(std::chrono::sys_seconds Time)
{
    return QDateTime::fromSecsSinceEpoch(Time.time_since_epoch().count(), QTimeZone::utc());
}

QString RunListModel::VerdictText(RunVerdict Verdict)
{
    switch (Verdict) {
    case RunVerdict::Accept:
        return tr("Accept");
    case RunVerdict::Warn:
        return tr("Warn");
    case RunVerdict::Reject:
        return tr("Reject");
    }
    return {};
}

QString RunListModel::DispositionText(const QcDisposition& Decision)
{
    QString kind;
    switch (Decision.Kind) {
    case DispositionKind::Accept:
        kind = tr("Accepted");
        break;
    case DispositionKind::Reject:
        kind = tr("Rejected");
        break;
    case DispositionKind::Override:
        kind = tr("Overridden");
        break;
    }
    QString text = kind + QStringLiteral(" (") + QString::fromStdString(Decision.DecidedBy) + QStringLiteral(")");
    if (!Decision.Reason.empty())
        text += QStringLiteral(": ") + QString::fromStdString(Decision.Reason);
    if (!Decision.Action.empty())
        text += QStringLiteral("; ") + QString::fromStdString(Decision.Action);
    if (Decision.Restart)
        text += tr("; QC restarts");
    return text;
}

int RunListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int RunListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : DispositionColumn() + 1;
}

QVariant RunListModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const QcRunRecord& run = RunAt(Index.row());
    const std::size_t runIndex = static_cast<std::size_t>(FRows.at(static_cast<std::size_t>(Index.row())));
    const int column = Index.column();
    if (Role == RunIdRole)
        return QVariant::fromValue<qlonglong>(run.Id);
    if (Role == Qt::BackgroundRole && column == VerdictColumn()) {
        if (run.Verdict == RunVerdict::Reject)
            return QBrush(QColor(0xf4, 0xb4, 0xb4));
        if (run.Verdict == RunVerdict::Warn)
            return QBrush(QColor(0xfb, 0xdf, 0x9c));
        return QBrush(QColor(0xc6, 0xe9, 0xc6));
    }
    if (Role == Qt::TextAlignmentRole && column >= 3 && column < VerdictColumn())
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole)
        return {};
    if (column == 0)
        return QLocale().toString(AsWritten(FTimes[runIndex]), QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    if (column == 1)
        return QString::fromStdString(run.Lot);
    if (column == 2)
        return QString::fromStdString(run.Operator);
    if (column < VerdictColumn()) {
        const QString level = FLevels.at((column - 3) / 2);
        const auto result = std::find_if(run.Results.begin(), run.Results.end(),
                                         [&](const QcStoredResult& r) { return QString::fromStdString(r.Level) == level; });
        if (result == run.Results.end())
            return {};
        return (column - 3) % 2 == 0 ? Number(result->Value, FDecimals) : Number(result->Z(), 2);
    }
    if (column == VerdictColumn())
        return VerdictText(run.Verdict);
    if (column == RulesColumn())
        return QString::fromStdString(run.Failed.ToString());
    if (run.Disposition)
        return DispositionText(*run.Disposition);
    return Undecided(run) ? tr("not decided") : QString();
}

QVariant RunListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    if (Section == 0)
        return tr("Time");
    if (Section == 1)
        return tr("Lot");
    if (Section == 2)
        return tr("Operator");
    if (Section < VerdictColumn()) {
        const QString level = FLevels.at((Section - 3) / 2);
        return (Section - 3) % 2 == 0 ? tr("Level %1").arg(level) : tr("z %1").arg(level);
    }
    if (Section == VerdictColumn())
        return tr("Verdict");
    if (Section == RulesColumn())
        return tr("Rules");
    return tr("Disposition");
}
