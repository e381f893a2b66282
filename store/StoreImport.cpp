// Entering runs: each is judged by the run engine over its look-back in the
// series of its analyte, instrument and lot (a new lot starts afresh; see
// StoreJudging_p.h), and stored with its judgement. A run that comes in
// before runs already stored makes the series be judged again from it on,
// with the targets each result was judged against.
#include "StoreJudging_p.h"
#include "StoreText_p.h"
#include "AuditChain_p.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// The target of Level valid at Time: the one with the latest start at or before it.
struct TargetRow {
    std::int64_t Id;
    std::string Level;
    double Mean, Sd;
    std::string From, To; // empty: open
};

const TargetRow* TargetAt(const std::vector<TargetRow>& Targets, const std::string& Level, const std::string& Time)
{
    const TargetRow* best = nullptr;
    for (const TargetRow& target : Targets) {
        if (target.Level != Level || (!target.From.empty() && target.From > Time) || (!target.To.empty() && Time >= target.To))
            continue;
        if (!best || target.From > best->From)
            best = &target;
    }
    return best;
}

// Makes the changes that follow part of import Import (0: of none): the
// audit trail records them row by row only outside it.
void SetCurrentImport(StoreSession& Session, std::int64_t Import)
{
    const std::string id = Import ? std::to_string(Import) : std::string();
    if (Session.Engine() == StoreEngine::Sqlite)
        Session.Execute("UPDATE session_context SET import_id = $1 WHERE id = 1", {Import ? SqlValue(Import) : SqlValue()});
    else
        Session.Execute("SELECT set_config('westgard.import', $1, true)", {id});
}

// What one import stores, as it goes.
// The names of the runs an import wrote, as a Bloom filter of 2^25 bits (4 MB): a
// name it has never seen is no run of the import.
class SeenNames {
public:
    void Add(std::string_view Name)
    {
        if (FBits.empty())
            FBits.assign(Words, 0);
        for (const std::uint64_t bit : BitsOf(Name))
            FBits[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
    bool MayHold(std::string_view Name) const
    {
        if (FBits.empty())
            return false;
        for (const std::uint64_t bit : BitsOf(Name))
            if (!(FBits[bit / 64] & (std::uint64_t(1) << (bit % 64))))
                return false;
        return true;
    }

private:
    static constexpr std::size_t Words = (std::size_t(1) << 25) / 64;
    static std::array<std::uint64_t, 4> BitsOf(std::string_view Name)
    {
        const std::uint64_t first = std::hash<std::string_view>{}(Name);
        std::uint64_t second = first * 0x9e3779b97f4a7c15ULL;
        second ^= second >> 29;
        second |= 1;
        std::array<std::uint64_t, 4> bits{};
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = (first + i * second) % (Words * 64);
        return bits;
    }
    std::vector<std::uint64_t> FBits;
};

struct ImportState {
    std::int64_t Id = 0;
    ImportRowsHash Hash;
    std::size_t Participants = 0;
    // Set when the analyte had no runs before the import: only a name the
    // import may have written already is looked up in the store.
    bool Fresh = false;
    SeenNames Written;
};

// Judges and stores the runs of Batch, all of its one lot and instrument,
// inside the caller's write transaction, as part of Import; adds to Summary.
void ImportSeries(StoreSession& Session, const QcImportBatch& Batch, QcImportSummary& Summary, ImportState& Import)
{
    StoreCatalogue catalogue(Session);
    const auto analyte = catalogue.FindAnalyte(Batch.Analyte);
    if (!analyte)
        throw EDatabaseError(Batch.Analyte + " has no targets in " + Session.Describe() + ": set them first", DatabaseErrorKind::Refused);
    const auto lot = catalogue.FindLot(Batch.Lot);
    if (!lot)
        throw EDatabaseError("lot " + Batch.Lot + " has no targets for " + Batch.Analyte + ": set them first", DatabaseErrorKind::Refused);
    const std::int64_t instrument = catalogue.EnsureInstrument(Batch.Instrument.empty() ? "default" : Batch.Instrument);
    const std::vector<std::string> levels = catalogue.Levels(*lot);
    std::map<std::string, std::uint32_t> ranks;
    for (std::size_t i = 0; i < levels.size(); ++i)
        ranks[levels[i]] = static_cast<std::uint32_t>(i);

    std::vector<TargetRow> targets;
    Session.Query("SELECT id, level, mean, sd, coalesce(valid_from, ''), coalesce(valid_to, '') FROM target WHERE analyte_id = $1 AND lot_id = $2",
                  {*analyte, *lot}, [&](const SqlRow& row) {
                      targets.push_back({row.Int(0), row.Text(1), row.Double(2), row.Double(3), row.Text(4), row.Text(5)});
                  });

    std::string now;
    const auto timeOf = [&](const QcNewRun& run) {
        if (run.Time.empty()) {
            if (now.empty())
                now = Session.QueryText("SELECT substr(" + Session.NowSql() + ", 1, 19)", {});
            return now;
        }
        const std::optional<std::string> time = ReadDateTime(run.Time);
        if (!time)
            throw EDatabaseError("run '" + run.Name + "': '" + run.Time + "' is not a date and time (2026-12-18 08:30)",
                                 DatabaseErrorKind::Refused);
        return *time;
    };

    // Runs of the analyte stored already, by name, looked up a block of names at a time.
    struct Existing {
        std::int64_t Id, Instrument, Lot, Import;
        std::string Time;
    };
    std::unordered_map<std::string, Existing> stored;
    constexpr std::size_t NamesPerQuery = 500;
    std::vector<const std::string*> names;
    for (const QcNewRun& run : Batch.Runs)
        if (!Import.Fresh || Import.Written.MayHold(run.Name))
            names.push_back(&run.Name);
    for (std::size_t first = 0; first < names.size(); first += NamesPerQuery) {
        const std::size_t last = std::min(names.size(), first + NamesPerQuery);
        SqlParams params{*analyte};
        std::string list;
        for (std::size_t i = first; i < last; ++i) {
            params.emplace_back(*names[i]);
            list += (i == first ? "$" : ", $") + std::to_string(params.size());
        }
        // On a server, one lookup of the run's key per name: within the import the
        // planner knows nothing of the runs just written, and scans the analyte's runs for an IN list.
        std::string lookup = "SELECT id, name, instrument_id, lot_id, run_time, coalesce(import_id, 0) FROM run WHERE analyte_id = $1 AND name IN (" + list + ")";
        if (Session.Engine() == StoreEngine::Postgres) {
            std::string values;
            for (std::size_t i = 2; i < params.size() + 1; ++i)
                values += (i == 2 ? "($" : ", ($") + std::to_string(i) + (i == 2 ? "::text)" : ")");
            lookup = "SELECT r.id, r.name, r.instrument_id, r.lot_id, r.run_time, coalesce(r.import_id, 0) FROM (VALUES " + values +
                     ") AS n (name) JOIN LATERAL (SELECT * FROM run WHERE analyte_id = $1 AND name = n.name) r ON true";
        }
        Session.Query(lookup, params, [&](const SqlRow& row) {
                          stored.emplace(row.Text(1), Existing{row.Int(0), row.Int(2), row.Int(3), row.Int(5), row.Text(4)});
                      });
    }

    Series series{*analyte, instrument, *lot, {}};
    std::vector<SeriesRun> entered;
    std::set<std::int64_t> replaced;
    std::map<std::pair<std::int64_t, std::int64_t>, bool> otherSeries; // instrument and lot of replaced runs elsewhere
    std::size_t newRuns = 0;
    for (const QcNewRun& run : Batch.Runs) {
        SeriesRun item;
        item.Name = run.Name;
        item.Operator = run.Operator;
        item.Time = timeOf(run);
        item.Entered = true;
        if (const auto found = stored.find(run.Name); found != stored.end()) {
            if (found->second.Import == Import.Id)
                throw EDatabaseError("run '" + run.Name + "' comes twice", DatabaseErrorKind::Refused);
            if (!Batch.Replace)
                throw EDatabaseError("run '" + run.Name + "' of " + Batch.Analyte + " is stored already", DatabaseErrorKind::Refused);
            item.Id = found->second.Id;
            item.Replaces = true;
            replaced.insert(item.Id);
            if (found->second.Instrument != instrument || found->second.Lot != *lot)
                otherSeries[{found->second.Instrument, found->second.Lot}] = true;
        } else {
            ++newRuns;
        }
        int seq = 0;
        for (const QcEnteredResult& result : run.Results) {
            const auto rank = ranks.find(result.Level);
            const TargetRow* target = rank == ranks.end() ? nullptr : TargetAt(targets, result.Level, item.Time);
            if (!target)
                throw EDatabaseError("run '" + run.Name + "': level " + result.Level + " of lot " + Batch.Lot + " has no target for " +
                                         Batch.Analyte + (rank == ranks.end() ? "" : " at " + item.Time),
                                     DatabaseErrorKind::Refused);
            item.Results.push_back({++seq, rank->second, result.Level, result.Value, target->Mean, target->Sd, target->Id});
        }
        entered.push_back(std::move(item));
    }
    const std::vector<std::int64_t> ids = Session.ReserveIds("run", newRuns);
    std::size_t nextId = 0;
    for (SeriesRun& run : entered)
        if (!run.Replaces)
            run.Id = ids[nextId++];

    // The replaced runs' old results go first (audited as replaced).
    if (!replaced.empty()) {
        Session.SetReason("replaced by " + (Batch.Source.empty() ? std::string("runs entered") : Batch.Source));
        for (const std::int64_t id : replaced) {
            if (const std::string decided = Session.QueryText("SELECT name FROM run WHERE id = $1 AND disposition_id IS NOT NULL", {id});
                !decided.empty())
                RequireRole(Session, QcRole::Supervisor, "replacing run " + decided + " of " + Batch.Analyte + ", which has a decision,");
            Session.Execute("DELETE FROM participant WHERE run_id = $1", {id});
            Session.Execute("DELETE FROM result WHERE run_id = $1", {id});
            // Its decision goes with the results it was made on (the store audits it as dropped).
            Session.Execute("UPDATE run SET disposition_id = NULL, row_version = row_version + 1 WHERE id = $1 AND disposition_id IS NOT NULL", {id});
        }
        Session.SetReason(Batch.Source.empty() ? "runs entered" : Batch.Source);
    }

    // The series the runs go to, and those that replaced runs leave.
    std::vector<Series> judged;
    // With no run replaced, the runs before the first one entered keep their
    // judgement: only the look-back before it is read.
    const auto earliest = std::min_element(entered.begin(), entered.end(), [](const SeriesRun& A, const SeriesRun& B) { return A.Time < B.Time; });
    LoadSeries(Session, series, replaced, ranks, replaced.empty() ? &earliest->Time : nullptr, true);
    for (SeriesRun& run : entered)
        series.Runs.push_back(std::move(run));
    judged.push_back(std::move(series));
    for (const auto& [key, unused] : otherSeries) {
        Series other{*analyte, key.first, key.second, {}};
        LoadSeries(Session, other, replaced, LevelRanks(Session, key.second));
        judged.push_back(std::move(other));
    }

    std::vector<const SeriesRun*> inserts, replacements, again;
    for (std::size_t s = 0; s < judged.size(); ++s) {
        Series& one = judged[s];
        const std::size_t levelCount = s == 0 ? levels.size() : catalogue.Levels(one.Lot).size();
        JudgeSeries(one, RuleSetsInForce(Session, *analyte, levelCount), levelCount);
        // From the first entered run on every run is judged again; from the
        // start when a run was replaced (later runs may have looked back at
        // its old results) and in a series a replaced run left.
        std::size_t from = 0;
        if (s == 0 && replaced.empty())
            while (from < one.Runs.size() && !one.Runs[from].Entered)
                ++from;
        for (std::size_t i = from; i < one.Runs.size(); ++i) {
            const SeriesRun& run = one.Runs[i];
            if (run.Entered && !run.Replaces) {
                inserts.push_back(&run);
            } else if (run.Replaces) {
                replacements.push_back(&run);
            } else {
                again.push_back(&run);
                ++Summary.Rejudged;
            }
        }
    }

    // Writes: run rows, then results, then participants (one bulk load at a
    // time); then the runs judged again, where their judgement changed.
    const std::string user = Session.User();
    const std::string enteredAt = Session.QueryText("SELECT " + Session.NowSql(), {});
    {
        const std::unique_ptr<BulkSink> sink = Session.Bulk(
            "run", {"id", "analyte_id", "instrument_id", "lot_id", "name", "run_time", "operator", "entered_at", "verdict", "rules", "reject_rules",
                    "import_id"});
        for (const SeriesRun* run : inserts) {
            const std::string& enteredBy = run->Operator.empty() ? user : run->Operator;
            sink->Int(run->Id).Int(*analyte).Int(instrument).Int(*lot).Text(run->Name).Text(run->Time);
            sink->Text(enteredBy).Text(enteredAt);
            sink->Text(RunVerdictName(run->Verdict)).Text(run->Failed.ToString()).Text(run->Rejecting.ToString());
            (Import.Id ? sink->Int(Import.Id) : sink->Null()).EndRow();
            Import.Hash.AddRun(run->Id, *analyte, run->Name, enteredBy);
            if (Import.Fresh)
                Import.Written.Add(run->Name);
        }
        sink->Finish();
    }
    for (const SeriesRun* run : replacements)
        Session.Execute("UPDATE run SET instrument_id = $2, lot_id = $3, run_time = $4, verdict = $5, rules = $6, reject_rules = $7, "
                        "disposition_id = NULL, row_version = row_version + 1 WHERE id = $1",
                        {run->Id, instrument, *lot, run->Time, std::string(RunVerdictName(run->Verdict)), run->Failed.ToString(),
                         run->Rejecting.ToString()});
    {
        const std::unique_ptr<BulkSink> sink = Session.Bulk("result", {"run_id", "seq", "level", "value", "target_id", "mean", "sd", "import_id"});
        for (const std::vector<const SeriesRun*>* list : {&inserts, &replacements})
            for (const SeriesRun* run : *list) {
                for (const SeriesResult& result : run->Results) {
                    sink->Int(run->Id).Int(result.Seq).Text(result.Level).Real(result.Value).Int(result.Target).Real(result.Mean).Real(result.Sd);
                    (Import.Id ? sink->Int(Import.Id) : sink->Null()).EndRow();
                    Import.Hash.AddResult(run->Id, result.Seq, result.Level, result.Value);
                }
                Summary.Results += run->Results.size();
                ++Summary.Runs;
                Summary.Replaced += run->Replaces ? 1 : 0;
            }
        sink->Finish();
    }
    {
        const std::unique_ptr<BulkSink> sink = Session.Bulk("participant", {"run_id", "rule", "result_run_id", "result_seq"});
        for (const std::vector<const SeriesRun*>* list : {&inserts, &replacements})
            for (const SeriesRun* run : *list) {
                for (const auto& [rule, resultRun, seq] : run->Participants)
                    sink->Int(run->Id).Text(RuleName(rule)).Int(resultRun).Int(seq).EndRow();
                Import.Participants += run->Participants.size();
            }
        sink->Finish();
    }
    // The runs judged again are changes, each audited row by row.
    if (again.empty())
        return;
    SetCurrentImport(Session, 0);
    QcRejudged rejudged;
    WriteRejudged(Session, again, rejudged);
    Summary.Lapsed += rejudged.Lapsed;
    SetCurrentImport(Session, Import.Id);
}

// Runs split by lot and instrument, one batch each, as Header names them for
// a run that names neither (its analyte, source and --replace for all).
std::map<std::pair<std::string, std::string>, QcImportBatch> BatchesBySeries(const QcImportBatch& Header, std::vector<QcNewRun> Runs)
{
    std::map<std::pair<std::string, std::string>, QcImportBatch> series;
    for (QcNewRun& run : Runs) {
        const std::string& lot = run.Lot.empty() ? Header.Lot : run.Lot;
        if (lot.empty())
            throw EDatabaseError("run '" + run.Name + "' needs a lot", DatabaseErrorKind::Refused);
        const std::string& instrument = run.Instrument.empty() ? Header.Instrument : run.Instrument;
        const auto [found, added] = series.try_emplace({lot, instrument});
        if (added) {
            found->second.Analyte = Header.Analyte;
            found->second.Lot = lot;
            found->second.Instrument = instrument;
            found->second.Source = Header.Source;
            found->second.Replace = Header.Replace;
        }
        found->second.Runs.push_back(std::move(run));
    }
    return series;
}

} // namespace

void ImportRunsIn(StoreSession& Session, const QcImportBatch& Batch, QcImportSummary& Summary)
{
    if (Batch.Analyte.empty())
        throw EDatabaseError("runs need an analyte", DatabaseErrorKind::Refused);
    CheckName("the analyte", Batch.Analyte);
    CheckName("the lot", Batch.Lot);
    CheckName("the instrument", Batch.Instrument);
    std::set<std::string_view> names;
    for (const QcNewRun& run : Batch.Runs) {
        CheckName("the run", run.Name);
        CheckName("the lot", run.Lot);
        CheckName("the instrument", run.Instrument);
        if (run.Name.empty())
            throw EDatabaseError("a run needs a name", DatabaseErrorKind::Refused);
        if (!names.insert(run.Name).second)
            throw EDatabaseError("run '" + run.Name + "' comes twice", DatabaseErrorKind::Refused);
        if (run.Results.empty())
            throw EDatabaseError("run '" + run.Name + "' has no results", DatabaseErrorKind::Refused);
        for (const QcEnteredResult& result : run.Results) {
            CheckName("the level", result.Level);
            if (!std::isfinite(result.Value))
                throw EDatabaseError("run '" + run.Name + "' level " + result.Level + ": the value is not a finite number",
                                     DatabaseErrorKind::Refused);
        }
        if (!run.Operator.empty() && run.Operator != Session.User())
            RequireRole(Session, QcRole::Supervisor, "run " + run.Name + " of " + Batch.Analyte + ": entering it as " + run.Operator + "'s");
    }
    const std::map<std::pair<std::string, std::string>, QcImportBatch> series = BatchesBySeries(Batch, Batch.Runs);
    // No import of its own: what it writes is audited row by row, in the caller's transaction.
    ImportState none;
    for (const auto& [key, one] : series)
        ImportSeries(Session, one, Summary, none);
}

class RunImporter::State : public ImportState {};

RunImporter::RunImporter(StoreSession& Session, const QcImportBatch& Header)
    : FSession(Session), FHeader(Header), FState(std::make_unique<State>())
{
    FHeader.Runs.clear();
    if (FHeader.Analyte.empty())
        throw EDatabaseError("runs need an analyte", DatabaseErrorKind::Refused);
    CheckName("the analyte", FHeader.Analyte);
    CheckName("the lot", FHeader.Lot);
    CheckName("the instrument", FHeader.Instrument);
}

RunImporter::~RunImporter()
{
    if (FCacheBefore)
        try {
            FSession.Execute("PRAGMA cache_size=" + std::to_string(*FCacheBefore));
        } catch (...) {
        }
}

void RunImporter::Add(std::vector<QcNewRun> Runs)
{
    if (FFinished)
        throw std::logic_error("runs added to an import that is finished");
    for (const QcNewRun& run : Runs) {
        CheckName("the run", run.Name);
        CheckName("the lot", run.Lot);
        CheckName("the instrument", run.Instrument);
        for (const QcEnteredResult& result : run.Results)
            CheckName("the level", result.Level);
    }
    {
        std::set<std::string_view> names;
        for (const QcNewRun& run : Runs) {
            if (run.Name.empty())
                throw EDatabaseError("a run needs a name", DatabaseErrorKind::Refused);
            if (!names.insert(run.Name).second)
                throw EDatabaseError("run '" + run.Name + "' comes twice", DatabaseErrorKind::Refused);
            if (run.Results.empty())
                throw EDatabaseError("run '" + run.Name + "' has no results", DatabaseErrorKind::Refused);
            for (const QcEnteredResult& result : run.Results)
                if (!std::isfinite(result.Value))
                    throw EDatabaseError("run '" + run.Name + "' level " + result.Level + ": the value is not a finite number",
                                         DatabaseErrorKind::Refused);
        }
    }
    if (Runs.empty())
        return;

    // The runs of each lot and instrument are one series, judged on its own.
    const std::map<std::pair<std::string, std::string>, QcImportBatch> series = BatchesBySeries(FHeader, std::move(Runs));
    if (!FWrite) {
        // In a file, a smaller page cache for the import's writes: they are
        // appended, and the cache would otherwise be most of its memory.
        if (FSession.Engine() == StoreEngine::Sqlite && !FCacheBefore) {
            FCacheBefore = FSession.QueryInt("PRAGMA cache_size", {});
            FSession.Execute("PRAGMA cache_size=-" + std::to_string(ImportCacheKiB));
        }
        FWrite.emplace(FSession, Source());
        FState->Id = FSession.ReserveIds("import", 1).front();
        FState->Fresh = FSession.QueryInt("SELECT count(*) FROM (SELECT 1 FROM run r JOIN analyte a ON a.id = r.analyte_id WHERE a.name = $1 LIMIT 1) AS stored", {FHeader.Analyte}) == 0;
        SetCurrentImport(FSession, FState->Id);
    }
    // A run is its operator's: only a supervisor enters runs in another's name (the lab's own file).
    if (!FOthersChecked)
        for (const auto& [key, one] : series)
            for (const QcNewRun& run : one.Runs)
                if (!FOthersChecked && !run.Operator.empty() && run.Operator != FSession.User()) {
                    RequireRole(FSession, QcRole::Supervisor, "run " + run.Name + " of " + FHeader.Analyte + ": entering it as " + run.Operator + "'s");
                    FOthersChecked = true;
                }
    for (const auto& [key, one] : series)
        ImportSeries(FSession, one, FSummary, *FState);
    // The server's planner learns of the rows written so far each time they double.
    if (FSession.Engine() == StoreEngine::Postgres && FSummary.Results >= FNextStatistics) {
        FSession.Execute("SELECT import_statistics()");
        FNextStatistics = 2 * FSummary.Results;
    }
}

QcImportSummary RunImporter::Finish()
{
    if (FFinished)
        throw std::logic_error("an import finished twice");
    FFinished = true;
    if (!FWrite)
        return FSummary;
    SetCurrentImport(FSession, 0);
    FSession.Execute("INSERT INTO import (id, source, runs, results, participants, rows_hash, imported_by, imported_at) "
                     "VALUES ($1, $2, $3, $4, $5, $6, $7, " + FSession.NowSql() + ")",
                     {FState->Id, Source(), static_cast<std::int64_t>(FSummary.Runs - FSummary.Replaced), static_cast<std::int64_t>(FSummary.Results),
                      static_cast<std::int64_t>(FState->Participants), FState->Hash.Hex(), FSession.User()});
    FWrite->Commit();
    return FSummary;
}

std::string RunImporter::Source() const { return FHeader.Source.empty() ? "runs entered" : FHeader.Source; }

QcImportSummary ImportRuns(StoreSession& Session, const QcImportBatch& Batch)
{
    RunImporter importer(Session, Batch);
    importer.Add(Batch.Runs);
    return importer.Finish();
}

std::vector<RejudgedRun> JudgeStoredRuns(StoreSession& Session, std::int64_t Analyte)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> series; // instrument and lot
    Session.Query("SELECT DISTINCT instrument_id, lot_id FROM run WHERE analyte_id = $1 ORDER BY instrument_id, lot_id", {Analyte},
                  [&](const SqlRow& row) { series.emplace_back(row.Int(0), row.Int(1)); });
    StoreCatalogue catalogue(Session);
    std::vector<RejudgedRun> judged;
    for (const auto& [instrument, lot] : series) {
        const std::map<std::string, std::uint32_t> ranks = LevelRanks(Session, lot);
        const std::size_t levelCount = std::max<std::size_t>(catalogue.Levels(lot).size(), 1);
        Series one{Analyte, instrument, lot, {}};
        LoadSeries(Session, one, {}, ranks);
        JudgeSeries(one, RuleSetsInForce(Session, Analyte, levelCount), levelCount);
        for (SeriesRun& run : one.Runs)
            judged.push_back({run.Id, std::move(run.Name), run.Verdict, run.Failed, run.Rejecting, std::move(run.Participants)});
    }
    return judged;
}
