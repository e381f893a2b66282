// Reading runs with their judgement, and the decisions on them.
#include "StoreJudging_p.h"
#include "StoreText_p.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace {

constexpr const char* DispositionColumns =
    "d.id, d.kind, d.reason, d.action, d.decided_by, d.decided_at, coalesce(d.signed_off_by, ''), coalesce(d.signed_off_at, ''), "
    "coalesce(d.supersedes, 0), d.restart";

QcDisposition DispositionAt(const SqlRow& Row, int First)
{
    QcDisposition disposition;
    disposition.Id = Row.Int(First);
    disposition.Kind = ParseDispositionKind(Row.Text(First + 1)).value_or(DispositionKind::Accept);
    disposition.Reason = Row.Text(First + 2);
    disposition.Action = Row.Text(First + 3);
    disposition.DecidedBy = Row.Text(First + 4);
    disposition.DecidedAt = Row.Text(First + 5);
    disposition.SignedOffBy = Row.Text(First + 6);
    disposition.SignedOffAt = Row.Text(First + 7);
    disposition.Supersedes = Row.Int(First + 8);
    disposition.Restart = Row.Int(First + 9) != 0;
    return disposition;
}

QcDisposition ReadDisposition(StoreSession& Session, std::int64_t Id)
{
    QcDisposition disposition;
    Session.Query(std::string("SELECT ") + DispositionColumns + " FROM disposition d WHERE d.id = $1", {Id},
                  [&](const SqlRow& row) { disposition = DispositionAt(row, 0); });
    return disposition;
}

std::optional<Severity> SeverityIn(const QcRunRecord& Run, QcRule Rule, QcRuleSet Rejecting)
{
    if (!Run.Failed.Contains(Rule))
        return std::nullopt;
    return Rejecting.Contains(Rule) ? Severity::Reject : Severity::Warn;
}

// Where each run read lies in the list, by its id: a table over the range of
// the ids when they lie close together, a hash otherwise.
class RunPlaces {
public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    explicit RunPlaces(const std::vector<QcRunRecord>& Runs)
    {
        for (const QcRunRecord& run : Runs) {
            FFirst = std::min(FFirst, run.Id);
            FLast = std::max(FLast, run.Id);
        }
        FDense = !Runs.empty() && static_cast<std::uint64_t>(FLast - FFirst) < 2 * Runs.size();
        if (FDense)
            FTable.assign(static_cast<std::size_t>(FLast - FFirst) + 1, None);
        for (std::size_t i = 0; i < Runs.size(); ++i) {
            if (FDense)
                FTable[static_cast<std::size_t>(Runs[i].Id - FFirst)] = i;
            else
                FHash.emplace(Runs[i].Id, i);
        }
    }
    bool Dense() const { return FDense; }
    std::int64_t First() const { return FFirst; }
    std::int64_t Last() const { return FLast; }
    // The run's place, None for a run not read.
    std::size_t Find(std::int64_t Id) const
    {
        if (FDense)
            return Id < FFirst || Id > FLast ? None : FTable[static_cast<std::size_t>(Id - FFirst)];
        const auto found = FHash.find(Id);
        return found == FHash.end() ? None : found->second;
    }

private:
    std::int64_t FFirst = std::numeric_limits<std::int64_t>::max();
    std::int64_t FLast = std::numeric_limits<std::int64_t>::min();
    bool FDense = false;
    std::vector<std::size_t> FTable;
    std::unordered_map<std::int64_t, std::size_t> FHash;
};

// Sorts Runs, and Rejecting beside them, by time and then id.
void PutInRunOrder(std::vector<QcRunRecord>& Runs, std::vector<QcRuleSet>& Rejecting)
{
    const auto before = [&](std::size_t A, std::size_t B) {
        return std::tie(Runs[A].Time, Runs[A].Id) < std::tie(Runs[B].Time, Runs[B].Id);
    };
    std::vector<std::size_t> order(Runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (std::is_sorted(order.begin(), order.end(), before))
        return;
    std::sort(order.begin(), order.end(), before);
    std::vector<QcRunRecord> runs;
    std::vector<QcRuleSet> rejecting;
    runs.reserve(Runs.size());
    rejecting.reserve(Runs.size());
    for (const std::size_t i : order) {
        runs.push_back(std::move(Runs[i]));
        rejecting.push_back(Rejecting[i]);
    }
    Runs = std::move(runs);
    Rejecting = std::move(rejecting);
}

} // namespace

namespace {

// The runs of ReadRuns; given to *OnRun as they are read instead, in one
// record refilled for each, when OnRun is set and SQLite reads them in run order.
std::vector<QcRunRecord> ReadRunsOrEach(StoreSession& Session, const QcRunQuery& Query, const std::string& Name,
                                        const std::function<void(const QcRunRecord&)>* OnRun)
{
    // The analyte, and the names of instruments and lots (few: from memory,
    // not from a join per run), in one query.
    std::int64_t analyte = 0, instrument = 0, lot = 0;
    std::unordered_map<std::int64_t, std::string> instruments, lots;
    Session.Query("SELECT 0, id, name FROM analyte WHERE name = $1 UNION ALL SELECT 1, id, name FROM instrument "
                  "UNION ALL SELECT 2, id, number FROM lot",
                  {Query.Analyte}, [&](const SqlRow& row) {
                      const std::int64_t id = row.Int(1);
                      const std::string_view name = row.TextView(2);
                      switch (row.Int(0)) {
                      case 0: analyte = id; break;
                      case 1:
                          instruments.emplace(id, name);
                          if (name == Query.Instrument)
                              instrument = id;
                          break;
                      default:
                          lots.emplace(id, name);
                          if (name == Query.Lot)
                              lot = id;
                      }
                  });
    if (!analyte)
        throw EDatabaseError("no analyte '" + Query.Analyte + "' in " + Session.Describe(), DatabaseErrorKind::NotFound);
    if ((!Query.Instrument.empty() && !instrument) || (!Query.Lot.empty() && !lot))
        return {};
    std::string where = " WHERE r.analyte_id = $1";
    SqlParams params{analyte};
    const auto require = [&](const char* Column, SqlValue Value) {
        params.push_back(std::move(Value));
        where += std::string(" AND r.") + Column + " = $" + std::to_string(params.size());
    };
    if (instrument)
        require("instrument_id", instrument);
    if (lot)
        require("lot_id", lot);
    if (!Name.empty())
        require("name", Name);
    const SqlParams runParams = params;
    // A summary reads the columns it fills, in the same places as a whole run's.
    const bool summary = Query.Depth == QcRunDepth::Summary;
    // Runs given out as they are read carry their decision in the same row.
    const bool each = OnRun && Session.Engine() == StoreEngine::Sqlite && Query.Last == 0 && Query.Depth != QcRunDepth::Details;
    const int decisionColumn = summary ? 6 : 12;
    std::string sql = summary ? "SELECT r.id, r.name, r.run_time, r.verdict, r.rules, coalesce(r.disposition_id, 0)"
                              : "SELECT r.id, r.name, r.run_time, r.verdict, r.rules, coalesce(r.disposition_id, 0), r.instrument_id, r.lot_id, "
                                "r.operator, r.entered_at, r.row_version, r.reject_rules";
    sql += each ? std::string(", ") + DispositionColumns + " FROM run r LEFT JOIN disposition d ON d.id = r.disposition_id" + where
                : " FROM run r" + where;
    // All runs are put in run order here: a server sorts thousands of wide
    // rows more slowly than we sort their times. SQLite walks its run index
    // in that order at no cost, and reads the rows in the order they were
    // entered rather than in the order of their names.
    if (Query.Last > 0) {
        params.emplace_back(static_cast<std::int64_t>(Query.Last));
        sql += " ORDER BY r.run_time DESC, r.id DESC LIMIT $" + std::to_string(params.size());
    } else if (Session.Engine() == StoreEngine::Sqlite) {
        sql += " ORDER BY r.run_time, r.id";
    }
    std::vector<QcRunRecord> runs;
    std::vector<QcRuleSet> rejecting;
    // Room for every run at once: a list grown step by step moves its runs
    // each time and touches twice the memory, which costs more than counting.
    if (!each) {
        const auto count = static_cast<std::size_t>(Session.QueryInt("SELECT count(*) FROM run r" + where, runParams));
        runs.reserve(Query.Last > 0 ? std::min(Query.Last, count) : count);
    }
    // A run's rules are one of few texts: each is parsed once.
    std::vector<std::pair<std::string, QcRuleSet>> ruleSets;
    const auto rulesOf = [&](std::string_view Text, std::string_view Run) {
        for (const auto& [text, rules] : ruleSets)
            if (text == Text)
                return rules;
        try {
            return ruleSets.emplace_back(std::string(Text), ParseRuleList(Text)).second;
        } catch (const std::invalid_argument& error) {
            throw EDatabaseError("run " + std::string(Run) + " holds a damaged judgement: " + error.what(), DatabaseErrorKind::Corrupt);
        }
    };
    std::unordered_map<std::int64_t, std::size_t> decided; // disposition id to run
    const std::string* lastInstrument = nullptr;
    const std::string* lastLot = nullptr;
    std::int64_t lastInstrumentId = -1, lastLotId = -1;
    // The one record refilled for each run given out: its texts keep their room.
    QcRunRecord current;
    const auto fillRun = [&](const SqlRow& row, QcRunRecord& run) {
        run.Id = row.Int(0);
        run.Name = row.TextView(1);
        run.Analyte = Query.Analyte;
        run.Time = row.TextView(2);
        run.Verdict = ParseRunVerdict(row.TextView(3)).value_or(RunVerdict::Accept);
        run.Failed = rulesOf(row.TextView(4), run.Name);
        if (each) {
            if (row.IsNull(decisionColumn))
                run.Disposition.reset();
            else
                run.Disposition = DispositionAt(row, decisionColumn);
        } else if (row.Int(5)) {
            decided.emplace(row.Int(5), runs.size() - 1);
        }
        if (summary) {
            if (!each)
                rejecting.emplace_back();
            return;
        }
        if (row.Int(6) != lastInstrumentId) {
            lastInstrumentId = row.Int(6);
            lastInstrument = &instruments[lastInstrumentId];
        }
        run.Instrument = *lastInstrument;
        if (row.Int(7) != lastLotId) {
            lastLotId = row.Int(7);
            lastLot = &lots[lastLotId];
        }
        run.Lot = *lastLot;
        run.Operator = row.TextView(8);
        run.EnteredAt = row.TextView(9);
        run.RowVersion = row.Int(10);
        if (!each)
            rejecting.push_back(rulesOf(row.TextView(11), run.Name));
    };
    Session.Query(sql, params, [&](const SqlRow& row) {
        if (!each) {
            fillRun(row, runs.emplace_back());
            return;
        }
        fillRun(row, current);
        (*OnRun)(current);
    });
    if (each)
        return runs;
    // Few runs have a decision: theirs come in a query of their own.
    if (!decided.empty())
        Session.Query(std::string("SELECT ") + DispositionColumns + " FROM disposition d WHERE d.id IN (SELECT r.disposition_id FROM run r" +
                          where + ")",
                      runParams, [&](const SqlRow& row) {
                          if (const auto found = decided.find(row.Int(0)); found != decided.end())
                              runs[found->second].Disposition = DispositionAt(row, 0);
                      });
    if (Query.Last > 0) {
        std::reverse(runs.begin(), runs.end());
        std::reverse(rejecting.begin(), rejecting.end());
    }
    PutInRunOrder(runs, rejecting);
    if (Query.Depth != QcRunDepth::Details || runs.empty())
        return runs;

    const RunPlaces index(runs);
    // The details of the runs read, by one of two ways: when their ids lie
    // close together (one analyte entered over years, or the latest runs) a
    // range of ids, read in key order; otherwise through the runs' own
    // columns from the oldest run read on. Rows of runs not read are passed over.
    const bool dense = index.Dense();
    SqlParams detailParams = dense ? SqlParams{index.First(), index.Last()} : runParams;
    if (!dense)
        detailParams.emplace_back(runs.front().Time);
    const std::string since = where + " AND r.run_time >= $" + std::to_string(detailParams.size());
    const auto detailsOf = [&](const std::string& Columns, const std::string& Table, const std::string& Alias) {
        return dense ? "SELECT " + Columns + " FROM " + Table + " " + Alias + " WHERE " + Alias + ".run_id BETWEEN $1 AND $2"
                     : "SELECT " + Columns + " FROM run r JOIN " + Table + " " + Alias + " ON " + Alias + ".run_id = r.id" + since;
    };

    Session.Query(detailsOf("res.run_id, res.seq, res.level, res.value, res.mean, res.sd", "result", "res"), detailParams, [&](const SqlRow& row) {
        if (const std::size_t found = index.Find(row.Int(0)); found != RunPlaces::None) {
            std::vector<QcStoredResult>& results = runs[found].Results;
            if (results.empty())
                results.reserve(4); // a run of up to four levels in one allocation
            results.push_back({static_cast<int>(row.Int(1)), std::string(row.TextView(2)), row.Double(3), row.Double(4), row.Double(5)});
        }
    });
    const auto bySeq = [](const QcStoredResult& A, const QcStoredResult& B) { return A.Seq < B.Seq; };
    for (QcRunRecord& run : runs)
        if (!std::is_sorted(run.Results.begin(), run.Results.end(), bySeq))
            std::sort(run.Results.begin(), run.Results.end(), bySeq);

    // Participants name a result by its run's id; the run's name and place
    // come from the runs read, or for runs before them from one more query.
    struct Taking {
        std::size_t Run; // the failing run, in runs
        QcRule Rule;
        std::int64_t ResultRun;
        int Seq;
        const std::string* Name; // of the result's run, once known
        std::string_view Time;
    };
    std::vector<Taking> takings;
    bool unknown = false;
    Session.Query(detailsOf("p.run_id, p.rule, p.result_run_id, p.result_seq", "participant", "p"), detailParams, [&](const SqlRow& row) {
        const std::size_t found = index.Find(row.Int(0));
        const std::optional<QcRule> rule = ParseRuleName(row.TextView(1));
        if (found == RunPlaces::None || !rule)
            return;
        takings.push_back({found, *rule, row.Int(2), static_cast<int>(row.Int(3)), nullptr, {}});
        unknown = unknown || index.Find(row.Int(2)) == RunPlaces::None;
    });
    std::unordered_map<std::int64_t, std::pair<std::string, std::string>> earlier; // id: name and time of a run not read
    if (unknown)
        Session.Query("SELECT pr.id, pr.name, pr.run_time FROM run pr WHERE pr.id IN (" + detailsOf("p.result_run_id", "participant", "p") + ")",
                      detailParams, [&](const SqlRow& row) {
                          if (index.Find(row.Int(0)) == RunPlaces::None)
                              earlier.emplace(row.Int(0), std::pair{row.Text(1), row.Text(2)});
                      });
    for (Taking& taking : takings) {
        if (const std::size_t found = index.Find(taking.ResultRun); found != RunPlaces::None) {
            taking.Name = &runs[found].Name;
            taking.Time = runs[found].Time;
        } else if (const auto before = earlier.find(taking.ResultRun); before != earlier.end()) {
            taking.Name = &before->second.first;
            taking.Time = before->second.second;
        }
    }
    const auto inOrder = [](const Taking& A, const Taking& B) {
        return std::tie(A.Run, A.Time, A.ResultRun, A.Seq) < std::tie(B.Run, B.Time, B.ResultRun, B.Seq);
    };
    if (!std::is_sorted(takings.begin(), takings.end(), inOrder))
        std::sort(takings.begin(), takings.end(), inOrder);
    for (const Taking& taking : takings) {
        const std::string* name = taking.Name;
        if (!name)
            continue;
        QcRunRecord& run = runs[taking.Run];
        auto failure = std::find_if(run.Failures.begin(), run.Failures.end(), [&](const QcFailure& f) { return f.Rule == taking.Rule; });
        if (failure == run.Failures.end()) {
            run.Failures.push_back({taking.Rule, SeverityIn(run, taking.Rule, rejecting[taking.Run]).value_or(Severity::Warn), {}});
            failure = run.Failures.end() - 1;
        }
        failure->Participants.push_back({*name, taking.Seq});
    }
    for (QcRunRecord& run : runs)
        std::sort(run.Failures.begin(), run.Failures.end(), [](const QcFailure& a, const QcFailure& b) { return RuleIndex(a.Rule) < RuleIndex(b.Rule); });

    Session.Query(detailsOf("c.run_id, c.text, c.written_by, c.written_at", "comment", "c") + " ORDER BY c.id", detailParams, [&](const SqlRow& row) {
        if (const std::size_t found = index.Find(row.Int(0)); found != RunPlaces::None)
            runs[found].Comments.push_back({row.Text(1), row.Text(2), row.Text(3)});
    });
    return runs;
}

} // namespace

std::vector<QcRunRecord> ReadRuns(StoreSession& Session, const QcRunQuery& Query, const std::string& Name)
{
    return ReadRunsOrEach(Session, Query, Name, nullptr);
}

void EachRun(StoreSession& Session, const QcRunQuery& Query, const std::function<void(const QcRunRecord&)>& OnRun)
{
    const std::vector<QcRunRecord> runs = ReadRunsOrEach(Session, Query, {}, &OnRun);
    for (const QcRunRecord& run : runs)
        OnRun(run);
}

QcDisposition DecideRun(StoreSession& Session, const QcDecision& Decision)
{
    if (Decision.Reason.empty())
        throw EDatabaseError("a decision needs a reason", DatabaseErrorKind::Refused);
    WriteScope write(Session, Decision.Reason);
    const StoredRun run = FindRun(Session, Decision.Analyte, Decision.Run);
    if (Decision.ExpectedVersion && *Decision.ExpectedVersion != run.RowVersion)
        throw EDecisionConflict("run " + run.Name + " of " + Decision.Analyte + " changed since it was read (version " +
                                    std::to_string(*Decision.ExpectedVersion) + ", now " + std::to_string(run.RowVersion) +
                                    "): nothing was stored",
                                run.Name, "", "");
    if (run.Disposition && !Decision.Supersede) {
        const QcDisposition earlier = ReadDisposition(Session, run.Disposition);
        throw EDecisionConflict("run " + run.Name + " of " + Decision.Analyte + " was decided already (" + DispositionKindName(earlier.Kind) +
                                    ") by " + earlier.DecidedBy + " at " + earlier.DecidedAt,
                                run.Name, earlier.DecidedBy, earlier.DecidedAt);
    }
    DispositionKind kind = Decision.Kind;
    if (kind == DispositionKind::Accept && run.Verdict == RunVerdict::Reject)
        kind = DispositionKind::Override;
    if (Decision.Restart && kind != DispositionKind::Reject)
        throw EDatabaseError("run " + run.Name + " of " + Decision.Analyte + ": only a reject restarts QC", DatabaseErrorKind::Refused);
    const bool rejectedBefore = run.Disposition && ReadDisposition(Session, run.Disposition).Kind == DispositionKind::Reject;
    if (kind == DispositionKind::Reject && Decision.Action.empty())
        throw EDatabaseError("run " + run.Name + " of " + Decision.Analyte + ": a reject needs a corrective action", DatabaseErrorKind::Refused);
    if (kind == DispositionKind::Override)
        RequireRole(Session, QcRole::Supervisor, "run " + run.Name + " of " + Decision.Analyte + ": an override");
    if (const std::string entered = Session.QueryText("SELECT operator FROM run WHERE id = $1", {run.Id}); entered != Session.User())
        RequireRole(Session, QcRole::Supervisor, "run " + run.Name + " of " + Decision.Analyte + " was entered by " + entered + ": deciding it");
    const std::int64_t id = Session.QueryInt(
        "INSERT INTO disposition (run_id, kind, reason, action, decided_by, supersedes, restart) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        {run.Id, std::string(DispositionKindName(kind)), Decision.Reason, Decision.Action, Session.User(),
         run.Disposition ? SqlValue(run.Disposition) : SqlValue(), std::int64_t{Decision.Restart ? 1 : 0}});
    if (Session.Execute("UPDATE run SET disposition_id = $1, row_version = row_version + 1 WHERE id = $2 AND row_version = $3",
                        {id, run.Id, run.RowVersion}) != 1)
        throw EDecisionConflict("run " + run.Name + " of " + Decision.Analyte + " changed while it was decided: nothing was stored", run.Name,
                                "", "");
    // A reject, made or superseded, changes what the later runs look back over.
    if (kind == DispositionKind::Reject || rejectedBefore)
        RejudgeFromRun(Session, run.Id);
    QcDisposition made = ReadDisposition(Session, id);
    write.Commit();
    return made;
}

QcDisposition SignOffRun(StoreSession& Session, const std::string& Analyte, const std::string& Run)
{
    WriteScope write(Session, "sign-off");
    const StoredRun run = FindRun(Session, Analyte, Run);
    RequireRole(Session, QcRole::Supervisor, "signing off the decision on run " + run.Name + " of " + Analyte);
    if (!run.Disposition)
        throw EDatabaseError("run " + run.Name + " of " + Analyte + " has no decision to sign off", DatabaseErrorKind::Refused);
    if (Session.Execute("UPDATE disposition SET signed_off_by = $1, signed_off_at = " + Session.NowSql() +
                            " WHERE id = $2 AND signed_off_by IS NULL",
                        {Session.User(), run.Disposition}) != 1) {
        const QcDisposition earlier = ReadDisposition(Session, run.Disposition);
        throw EDecisionConflict("the decision on run " + run.Name + " of " + Analyte + " was signed off already by " + earlier.SignedOffBy +
                                    " at " + earlier.SignedOffAt,
                                run.Name, earlier.SignedOffBy, earlier.SignedOffAt);
    }
    Session.Execute("UPDATE run SET row_version = row_version + 1 WHERE id = $1", {run.Id});
    QcDisposition signedOff = ReadDisposition(Session, run.Disposition);
    write.Commit();
    return signedOff;
}
