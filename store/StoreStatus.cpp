// Where each analyte's QC stands: one pass over the runs in the run index's
// order, keeping per instrument only the last run and the streak it ends.
#include "StoreParts_p.h"
#include "StoreText_p.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace {

// The last run of one analyte on one instrument, and the streak of released
// (or of held) runs it ends.
struct Series {
    std::int64_t Lot = 0;
    std::string LastRun;
    std::string Time;
    RunVerdict Verdict = RunVerdict::Accept;
    bool Released = false;
    std::string StreakFrom; // the time of the streak's first run
    std::size_t UndecidedRejects = 0;
};

// A run is released when its decision is not a reject, or, with none, when the rules did not reject it.
bool Released(std::string_view Verdict, const SqlRow& Row, int DecisionColumn)
{
    if (!Row.IsNull(DecisionColumn))
        return Row.TextView(DecisionColumn) != "reject";
    return Verdict != "reject";
}

RunVerdict VerdictOf(std::string_view Text)
{
    return Text == "reject" ? RunVerdict::Reject : Text == "warn" ? RunVerdict::Warn : RunVerdict::Accept;
}

// The state of a series at At, whose analyte is to be run every Every seconds (0: no interval).
void Judge(QcStatusRow& Row, const Series& Last, const std::string& At, std::int64_t Every)
{
    Row.State = Last.Released ? QcState::Released : QcState::Hold;
    Row.Since = Last.StreakFrom;
    if (!Last.Released || Every <= 0)
        return;
    const std::int64_t last = DateTimeSeconds(Last.Time), now = DateTimeSeconds(At);
    if (now - last >= Every) {
        Row.State = QcState::Overdue;
        Row.Since = DateTimeOfSeconds(last + Every);
    } else if (now - last >= Every - Every / 10) {
        Row.State = QcState::Due;
        Row.Since = DateTimeOfSeconds(last + Every - Every / 10);
    }
}

} // namespace

std::vector<QcStatusRow> ReadStatus(StoreSession& Session, const std::string& Analyte, const std::string& At)
{
    std::int64_t only = 0;
    if (!Analyte.empty())
        only = StoreCatalogue(Session).RequireAnalyte(Analyte);
    std::vector<std::pair<std::int64_t, std::string>> analytes;
    Session.Query("SELECT id, name FROM analyte WHERE $1 = 0 OR id = $1 ORDER BY name", {only},
                  [&](const SqlRow& row) { analytes.emplace_back(row.Int(0), row.Text(1)); });
    std::unordered_map<std::int64_t, std::string> instruments, lots;
    Session.Query("SELECT 0, id, name FROM instrument UNION ALL SELECT 1, id, number FROM lot", {},
                  [&](const SqlRow& row) { (row.Int(0) == 0 ? instruments : lots).emplace(row.Int(1), row.Text(2)); });
    std::unordered_map<std::int64_t, std::int64_t> every;
    Session.Query("SELECT analyte_id, every FROM qc_interval", {},
                  [&](const SqlRow& row) { every.emplace(row.Int(0), ParseQcInterval(row.TextView(1)).value_or(0)); });
    // The lot of each analyte's newest target, for an analyte that has not been run.
    std::unordered_map<std::int64_t, std::int64_t> newestLot;
    Session.Query("SELECT analyte_id, lot_id FROM target ORDER BY id", {},
                  [&](const SqlRow& row) { newestLot[row.Int(0)] = row.Int(1); });

    // By analyte, then by instrument name.
    std::unordered_map<std::int64_t, std::map<std::string, Series>> series;
    const auto fold = [&](std::int64_t analyte, std::int64_t instrument, std::int64_t lot, std::string_view name, std::string_view time,
                          std::string_view verdict, bool released, bool undecided) {
        Series& one = series[analyte][instruments[instrument]];
        if (one.LastRun.empty() || released != one.Released)
            one.StreakFrom = time;
        one.Lot = lot;
        one.LastRun = name;
        one.Time = time;
        one.Verdict = VerdictOf(verdict);
        one.Released = released;
        one.UndecidedRejects += undecided ? 1 : 0;
    };
    const std::string runs = "SELECT r.analyte_id, r.instrument_id, r.lot_id, r.name, r.run_time, r.verdict, d.kind, r.id FROM run r "
                             "LEFT JOIN disposition d ON d.id = r.disposition_id WHERE ($2 = 0 OR r.analyte_id = $2) AND r.run_time <= $1";
    if (Session.Engine() == StoreEngine::Sqlite) {
        // SQLite walks its run index in this order at no cost.
        Session.Query(runs + " ORDER BY r.analyte_id, r.run_time, r.id", {At, only}, [&](const SqlRow& row) {
            const std::string_view verdict = row.TextView(5);
            fold(row.Int(0), row.Int(1), row.Int(2), row.TextView(3), row.TextView(4), verdict, Released(verdict, row, 6),
                 verdict == "reject" && row.IsNull(6));
        });
    } else {
        // A server sorts a year of a lab's wide rows more slowly than we sort
        // them here (it spills them to disk): they come as they lie.
        struct StatusRun {
            std::int64_t Analyte, Instrument, Lot, Id;
            std::string Name, Time, Verdict;
            bool Released, Undecided;
        };
        std::vector<StatusRun> read;
        Session.Query(runs, {At, only}, [&](const SqlRow& row) {
            const std::string_view verdict = row.TextView(5);
            read.push_back({row.Int(0), row.Int(1), row.Int(2), row.Int(7), std::string(row.TextView(3)), std::string(row.TextView(4)),
                            std::string(verdict), Released(verdict, row, 6), verdict == "reject" && row.IsNull(6)});
        });
        std::sort(read.begin(), read.end(), [](const StatusRun& A, const StatusRun& B) {
            return std::tie(A.Analyte, A.Time, A.Id) < std::tie(B.Analyte, B.Time, B.Id);
        });
        for (const StatusRun& run : read)
            fold(run.Analyte, run.Instrument, run.Lot, run.Name, run.Time, run.Verdict, run.Released, run.Undecided);
    }

    std::vector<QcStatusRow> rows;
    for (const auto& [id, name] : analytes) {
        const auto found = series.find(id);
        if (found == series.end()) {
            if (const auto lot = newestLot.find(id); lot != newestLot.end())
                rows.push_back({name, "", lots[lot->second], "", "", std::nullopt, QcState::NoQc, "", 0});
            continue;
        }
        for (const auto& [instrument, last] : found->second) {
            QcStatusRow row{name, instrument, lots[last.Lot], last.LastRun, last.Time, last.Verdict, QcState::Released, "", last.UndecidedRejects};
            const auto interval = every.find(id);
            Judge(row, last, At, interval == every.end() ? 0 : interval->second);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}
