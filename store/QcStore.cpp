// The store's API over one session. Every change runs in one write
// transaction (WriteScope), every read of several queries in one read
// transaction (ReadScope).
#include "QcStore.h"

#include "StoreJudging_p.h"
#include "StoreSchema_p.h"
#include "StoreSession_p.h"
#include "StoreText_p.h"

#include "core/ConnectionText.h"
#include "postgres/PgConnection.h"
#include "sqlite/Connection.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string LoginName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return "uid " + std::to_string(::geteuid());
}

std::unique_ptr<StoreSession> OpenSession(const std::string& Location, const QcStoreOptions& Settings)
{
    if (Location.empty())
        throw EDatabaseError("no store named: give a file or a PostgreSQL connection string", DatabaseErrorKind::Refused);
    // Also a password in a string too malformed for a server's to be read.
    if (HoldsPassword(Location))
        throw EDatabaseError(WithoutPassword(Location) + ": a password is never taken from the connection string: use ~/.pgpass, "
                             "PGPASSFILE or PGPASSWORD", DatabaseErrorKind::Refused);
    if (IsPostgresConnectionString(Location))
        return OpenPostgresSession(Location);
    std::error_code ignored;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(Location, ignored));
    if (!exists && Settings.IfMissing == QcStoreMissing::Refuse)
        throw EDatabaseError("no QC store at " + Location + ": make one with 'westgard-store init'", DatabaseErrorKind::NotFound);
    try {
        return OpenSqliteSession(Location, !exists, Settings.User.empty() ? LoginName() : Settings.User);
    } catch (const EDatabaseError& e) {
        // The file's layer speaks of "the database": the message names the store.
        if (e.Message().find(Location) != std::string::npos)
            throw;
        throw EDatabaseError(Location + ": " + e.Message(), e.Kind(), e.ErrorCode());
    }
}

// The kind column's word for List.
const char* ChoiceKind(QcChoiceList List) { return List == QcChoiceList::Reasons ? "reason" : "action"; }

} // namespace

const char* TargetOriginName(TargetOrigin Origin)
{
    switch (Origin) {
    case TargetOrigin::Fixed: return "fixed";
    case TargetOrigin::FirstN: return "first";
    case TargetOrigin::RollingN: return "rolling";
    case TargetOrigin::PreviousLotSd: return "previous-lot-sd";
    }
    return "fixed";
}

const char* DispositionKindName(DispositionKind Kind)
{
    switch (Kind) {
    case DispositionKind::Accept: return "accept";
    case DispositionKind::Reject: return "reject";
    case DispositionKind::Override: return "override";
    }
    return "accept";
}

RunDecided DecidedOf(std::optional<DispositionKind> Decision)
{
    if (!Decision)
        return RunDecided::No;
    return *Decision == DispositionKind::Reject ? RunDecided::Rejected : RunDecided::Released;
}

bool IsReleased(const QcRunRecord& Run)
{
    return IsReleased(Run.Verdict, DecidedOf(Run.Disposition ? std::optional(Run.Disposition->Kind) : std::nullopt));
}

const char* QcStateName(QcState State)
{
    switch (State) {
    case QcState::Released: return "released";
    case QcState::Hold: return "hold";
    case QcState::Due: return "due";
    case QcState::Overdue: return "overdue";
    case QcState::NoQc: return "no-qc";
    }
    return "no-qc";
}

namespace {

// The units of a QC interval, the largest first.
constexpr std::pair<char, std::int64_t> IntervalUnits[] = {{'d', 86400}, {'h', 3600}, {'m', 60}};

} // namespace

std::optional<std::int64_t> ParseQcInterval(std::string_view Text)
{
    if (Text.size() < 2 || Text.size() > 8)
        return std::nullopt;
    std::int64_t count = 0;
    for (const char c : Text.substr(0, Text.size() - 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        count = count * 10 + (c - '0');
    }
    for (const auto& [unit, seconds] : IntervalUnits)
        if (Text.back() == unit && count > 0)
            return count * seconds;
    return std::nullopt;
}

std::string QcIntervalText(std::int64_t Seconds)
{
    for (const auto& [unit, seconds] : IntervalUnits)
        if (Seconds % seconds == 0 && (unit != 'd' || Seconds > seconds))
            return std::to_string(Seconds / seconds) + unit;
    return std::to_string(Seconds / 60) + "m";
}

std::optional<TargetOrigin> ParseTargetOrigin(std::string_view Text)
{
    for (const TargetOrigin origin : {TargetOrigin::Fixed, TargetOrigin::FirstN, TargetOrigin::RollingN, TargetOrigin::PreviousLotSd})
        if (Text == TargetOriginName(origin))
            return origin;
    return std::nullopt;
}

std::optional<DispositionKind> ParseDispositionKind(std::string_view Text)
{
    for (const DispositionKind kind : {DispositionKind::Accept, DispositionKind::Reject, DispositionKind::Override})
        if (Text == DispositionKindName(kind))
            return kind;
    return std::nullopt;
}

std::unique_ptr<QcStore> QcStore::Open(const std::string& Location, const QcStoreOptions& Settings)
{
    std::unique_ptr<StoreSession> session = OpenSession(Location, Settings);
    StoreState state = StoreState::Empty;
    {
        ReadScope read(*session);
        state = InspectStore(*session);
    }
    if (state == StoreState::Empty && Settings.IfMissing == QcStoreMissing::Refuse)
        throw EDatabaseError(session->Describe() + " is not a QC store yet: make it one with 'westgard-store init'", DatabaseErrorKind::NotFound);
    if (state != StoreState::Current)
        MigrateStore(*session);
    return std::unique_ptr<QcStore>(new QcStore(std::move(session)));
}

namespace {

// The file's own full check: every page, cell, index entry and constraint.
std::vector<std::string> CheckFile(const std::string& Path)
{
    std::vector<std::string> problems;
    std::optional<Sqlite::Connection> db;
    try {
        db.emplace(Path, Sqlite::OpenMode::ReadOnlyLive);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(Path + ": " + e.Message(), e.Kind(), e.ErrorCode());
    }
    try {
        Sqlite::Statement check = db->Prepare("PRAGMA integrity_check");
        while (check.Step())
            for (std::string_view rest = check.Text(0); rest != "ok" && !rest.empty();) {
                // A row may hold several problems, one a line, after the name of the database they are in.
                const std::string_view line = rest.substr(0, rest.find('\n'));
                if (!line.starts_with("*** in database "))
                    problems.emplace_back(line);
                rest.remove_prefix(std::min(rest.size(), line.size() + 1));
            }
    } catch (const EDatabaseError& e) {
        // Damage that stops the check itself is one more problem.
        if (e.Kind() != DatabaseErrorKind::Corrupt)
            throw EDatabaseError(Path + ": " + e.Message(), e.Kind(), e.ErrorCode());
        problems.push_back(e.Message());
    }
    return problems;
}

// A server's data through amcheck where the database has it: every table's
// heap and every B-tree index; else every table read whole.
QcStoreCheck CheckServer(StoreSession& Session)
{
    QcStoreCheck result;
    std::vector<std::pair<std::string, std::string>> relations; // name, kind: r (table) or i (B-tree index)
    Session.Query("SELECT c.oid::regclass::text, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                  "LEFT JOIN pg_am am ON am.oid = c.relam WHERE n.nspname = current_schema() "
                  "AND (c.relkind = 'r' OR (c.relkind = 'i' AND am.amname = 'btree')) ORDER BY 1",
                  {}, [&](const SqlRow& Row) { relations.emplace_back(Row.Text(0), Row.Text(1)); });
    // The schema amcheck was installed into, which need not be on the search path.
    const std::string amcheckSchema = Session.QueryText("SELECT quote_ident(n.nspname) FROM pg_extension e JOIN pg_namespace n "
                                                        "ON n.oid = e.extnamespace WHERE e.extname = 'amcheck'", {});
    const bool amcheck = !amcheckSchema.empty();
    result.Method = amcheck ? "amcheck: every table's heap (verify_heapam) and every B-tree index (bt_index_check)"
                            : "every table read whole; amcheck is not installed in this database (CREATE EXTENSION amcheck, "
                              "as a superuser, for a check of every page and index)";
    for (const auto& [name, kind] : relations) {
        try {
            if (!amcheck)
                Session.QueryInt(kind == "r" ? "SELECT count(*) FROM " + name : "SELECT 0", {});
            else if (kind == "r")
                Session.Query("SELECT coalesce(blkno::text, ''), coalesce(offnum::text, ''), msg FROM " + amcheckSchema +
                                  ".verify_heapam($1::regclass)",
                              {name}, [&](const SqlRow& Row) {
                                  result.Problems.push_back("table " + name + ", block " + Row.Text(0) + ", item " + Row.Text(1) + ": " +
                                                            Row.Text(2));
                              });
            else
                Session.QueryInt("SELECT 0 FROM " + amcheckSchema + ".bt_index_check($1::regclass, true)", {name});
        } catch (const EDatabaseError& e) {
            if (e.Kind() == DatabaseErrorKind::Refused)
                throw;
            result.Problems.push_back((kind == "r" ? "table " : "index ") + name + ": " + e.Message());
        }
    }
    return result;
}

} // namespace

QcStoreCheck QcStore::Check(const std::string& Location)
{
    QcStoreOptions existing;
    existing.IfMissing = QcStoreMissing::Refuse;
    if (IsPostgresConnectionString(Location) || HoldsPassword(Location)) {
        const std::unique_ptr<QcStore> store = Open(Location, existing);
        return CheckServer(*store->FSession);
    }
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(Location, ignored)))
        throw EDatabaseError("no QC store at " + Location + ": make one with 'westgard-store init'", DatabaseErrorKind::NotFound);
    QcStoreCheck result;
    result.Method = "SQLite's integrity_check of every table and index";
    result.Problems = CheckFile(Location);
    if (result.Problems.empty())
        Open(Location, existing); // what is sound but no store is refused
    return result;
}

void QcStore::Initialise(const std::string& Location, const QcStoreOptions& Settings)
{
    QcStoreOptions create = Settings;
    create.IfMissing = QcStoreMissing::Create;
    std::unique_ptr<StoreSession> session = OpenSession(Location, create);
    MigrateStore(*session);
}

QcStore::QcStore(std::unique_ptr<StoreSession> Session) : FSession(std::move(Session)) {}

QcStore::~QcStore() = default;

bool QcStore::IsServer() const { return FSession->Engine() == StoreEngine::Postgres; }

std::string QcStore::Describe() const { return FSession->Describe(); }

std::string QcStore::User() { return FSession->User(); }

std::vector<QcAnalyte> QcStore::Analytes()
{
    std::vector<QcAnalyte> analytes;
    FSession->Query("SELECT id, name, unit, decimals FROM analyte ORDER BY name", {}, [&](const SqlRow& row) {
        analytes.push_back({row.Int(0), row.Text(1), row.Text(2), static_cast<int>(row.Int(3))});
    });
    return analytes;
}

std::vector<QcInstrument> QcStore::Instruments()
{
    std::vector<QcInstrument> instruments;
    FSession->Query("SELECT id, name FROM instrument ORDER BY name", {},
                    [&](const SqlRow& row) { instruments.push_back({row.Int(0), row.Text(1)}); });
    return instruments;
}

std::vector<QcLot> QcStore::Lots(const std::string& Analyte)
{
    ReadScope read(*FSession);
    std::vector<QcLot> lots;
    std::map<std::int64_t, std::size_t> index;
    const std::string sql = Analyte.empty()
                                ? "SELECT l.id, m.name, l.number, coalesce(l.expiry, '') FROM lot l JOIN material m ON m.id = l.material_id "
                                  "ORDER BY l.number"
                                : "SELECT l.id, m.name, l.number, coalesce(l.expiry, '') FROM lot l JOIN material m ON m.id = l.material_id "
                                  "WHERE l.id IN (SELECT t.lot_id FROM target t JOIN analyte a ON a.id = t.analyte_id WHERE a.name = $1) "
                                  "ORDER BY l.number";
    FSession->Query(sql, Analyte.empty() ? SqlParams{} : SqlParams{Analyte}, [&](const SqlRow& row) {
        index[row.Int(0)] = lots.size();
        lots.push_back({row.Int(0), row.Text(1), row.Text(2), row.Text(3), {}});
    });
    FSession->Query("SELECT lot_id, level FROM lot_level", {}, [&](const SqlRow& row) {
        if (const auto found = index.find(row.Int(0)); found != index.end())
            lots[found->second].Levels.push_back(row.Text(1));
    });
    for (QcLot& lot : lots)
        SortLevels(lot.Levels);
    return lots;
}

std::vector<QcTarget> QcStore::Targets(const std::string& Analyte, const std::string& Lot)
{
    std::vector<QcTarget> targets;
    FSession->Query("SELECT t.id, a.name, l.number, t.level, t.mean, t.sd, t.origin, coalesce(t.n, 0), coalesce(t.valid_from, ''), "
                    "coalesce(t.valid_to, ''), t.created_by, t.created_at FROM target t JOIN analyte a ON a.id = t.analyte_id "
                    "JOIN lot l ON l.id = t.lot_id WHERE a.name = $1 AND ($2 = '' OR l.number = $2) ORDER BY t.id",
                    {Analyte, Lot}, [&](const SqlRow& row) {
                        QcTarget target;
                        target.Id = row.Int(0);
                        target.Analyte = row.Text(1);
                        target.Lot = row.Text(2);
                        target.Level = row.Text(3);
                        target.Mean = row.Double(4);
                        target.Sd = row.Double(5);
                        target.Origin = ParseTargetOrigin(row.Text(6)).value_or(TargetOrigin::Fixed);
                        target.N = static_cast<int>(row.Int(7));
                        target.ValidFrom = row.Text(8);
                        target.ValidTo = row.Text(9);
                        target.CreatedBy = row.Text(10);
                        target.CreatedAt = row.Text(11);
                        targets.push_back(std::move(target));
                    });
    return targets;
}

QcTarget QcStore::SetTarget(const QcTargetRequest& Request)
{
    if (Request.Analyte.empty() || Request.Lot.empty() || Request.Level.empty())
        throw EDatabaseError("a target needs an analyte, a lot and a level", DatabaseErrorKind::Refused);
    CheckName("the analyte", Request.Analyte);
    CheckName("the lot", Request.Lot);
    CheckName("the level", Request.Level);
    CheckName("the material", Request.Material);
    std::string from;
    if (!Request.ValidFrom.empty()) {
        const std::optional<std::string> time = ReadDateTime(Request.ValidFrom);
        if (!time)
            throw EDatabaseError("'" + Request.ValidFrom + "' is not a date (2026-12-18) or date and time (2026-12-18 08:30)",
                                 DatabaseErrorKind::Refused);
        from = *time;
    }
    WriteScope write(*FSession, Request.Reason.empty() ? "target set" : Request.Reason);
    RequireRole(*FSession, QcRole::Supervisor, "setting a target");
    StoreCatalogue catalogue(*FSession);
    const std::int64_t analyte = catalogue.EnsureAnalyte(Request.Analyte);
    const std::int64_t lot = catalogue.EnsureLot(Request.Lot, Request.Material);
    catalogue.EnsureLevel(lot, Request.Level);
    const std::string what = Request.Analyte + " lot " + Request.Lot + " level " + Request.Level;

    const auto [mean, sd, n] = ComputeTarget(*FSession, Request, analyte, lot);
    if (!std::isfinite(mean) || !std::isfinite(sd) || !(sd > 0))
        throw EDatabaseError(what + ": the SD must be a number above 0", DatabaseErrorKind::Refused);

    const std::int64_t earlier = FSession->QueryInt("SELECT count(*) FROM target WHERE analyte_id = $1 AND lot_id = $2 AND level = $3",
                                                    {analyte, lot, Request.Level});
    if (from.empty() && earlier > 0)
        from = FSession->QueryText("SELECT substr(" + FSession->NowSql() + ", 1, 19)", {});
    if (!from.empty()) {
        const std::int64_t later = FSession->QueryInt(
            "SELECT count(*) FROM target WHERE analyte_id = $1 AND lot_id = $2 AND level = $3 AND valid_from >= $4", {analyte, lot, Request.Level, from});
        if (later > 0)
            throw EDatabaseError(what + " has a target from " + from + " or later already: a new one must start after it",
                                 DatabaseErrorKind::Refused);
        FSession->Execute("UPDATE target SET valid_to = $4 WHERE analyte_id = $1 AND lot_id = $2 AND level = $3 AND valid_to IS NULL",
                          {analyte, lot, Request.Level, from});
    } else if (earlier > 0) {
        throw EDatabaseError(what + " has a target already", DatabaseErrorKind::Refused);
    }
    QcTarget target;
    FSession->Query("INSERT INTO target (analyte_id, lot_id, level, mean, sd, origin, n, valid_from, created_by) "
                    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id, created_at",
                    {analyte, lot, Request.Level, mean, sd, std::string(TargetOriginName(Request.Origin)),
                     n > 0 ? SqlValue(std::int64_t{n}) : SqlValue(), from.empty() ? SqlValue() : SqlValue(from), FSession->User()},
                    [&](const SqlRow& row) {
                        target.Id = row.Int(0);
                        target.CreatedAt = row.Text(1);
                    });
    // The runs from its start on are judged with it, and judged again.
    if (!from.empty() && FSession->Execute("UPDATE result SET target_id = $1, mean = $2, sd = $3 WHERE level = $4 AND run_id IN "
                                           "(SELECT r.id FROM run r WHERE r.analyte_id = $5 AND r.lot_id = $6 AND r.run_time >= $7)",
                                           {target.Id, mean, sd, Request.Level, analyte, lot, from}) > 0)
        RejudgeAnalyte(*FSession, analyte, lot, from);
    write.Commit();
    target.Analyte = Request.Analyte;
    target.Lot = Request.Lot;
    target.Level = Request.Level;
    target.Mean = mean;
    target.Sd = sd;
    target.Origin = Request.Origin;
    target.N = n;
    target.ValidFrom = from;
    target.CreatedBy = FSession->User();
    return target;
}

std::optional<RuleSeverities> QcStore::RuleSetOf(const std::string& Analyte, const std::string& Before)
{
    const std::string text = FSession->QueryText("SELECT r.rules FROM rule_set r JOIN analyte a ON a.id = r.analyte_id "
                                                 "WHERE a.name = $1 AND ($2 = '' OR r.valid_from < $2) ORDER BY r.valid_from DESC LIMIT 1",
                                                 {Analyte, Before}, "");
    if (text.empty())
        return std::nullopt;
    return ParseRuleSetText(text);
}

void QcStore::SetAnalyte(const std::string& Analyte, const std::string& Unit, int Decimals)
{
    if (Decimals < 0 || Decimals > 10)
        throw EDatabaseError("an analyte's values are shown with 0 to 10 decimals, not " + std::to_string(Decimals),
                             DatabaseErrorKind::Refused);
    CheckName("the analyte", Analyte);
    WriteScope write(*FSession, "analyte set up");
    RequireRole(*FSession, QcRole::Supervisor, "setting up an analyte");
    const std::int64_t analyte = StoreCatalogue(*FSession).EnsureAnalyte(Analyte);
    FSession->Execute("UPDATE analyte SET unit = $1, decimals = $2 WHERE id = $3", {Unit, static_cast<std::int64_t>(Decimals), analyte});
    write.Commit();
}

void QcStore::SetQcInterval(const std::string& Analyte, std::int64_t Seconds)
{
    if (Seconds < 0 || (Seconds > 0 && Seconds % 60 != 0))
        throw EDatabaseError("a QC interval is a whole number of minutes, hours or days", DatabaseErrorKind::Refused);
    WriteScope write(*FSession, "QC interval set");
    RequireRole(*FSession, QcRole::Supervisor, "setting a QC interval");
    const std::int64_t analyte = StoreCatalogue(*FSession).RequireAnalyte(Analyte);
    const std::string every = Seconds ? QcIntervalText(Seconds) : std::string();
    const std::string before = FSession->QueryText("SELECT every FROM qc_interval WHERE analyte_id = $1", {analyte});
    if (every.empty())
        FSession->Execute("DELETE FROM qc_interval WHERE analyte_id = $1", {analyte});
    else if (before.empty())
        FSession->Execute("INSERT INTO qc_interval (analyte_id, every) VALUES ($1, $2)", {analyte, every});
    else if (before != every)
        FSession->Execute("UPDATE qc_interval SET every = $2 WHERE analyte_id = $1", {analyte, every});
    write.Commit();
}

std::int64_t QcStore::QcIntervalOf(const std::string& Analyte)
{
    const std::string every = FSession->QueryText(
        "SELECT q.every FROM qc_interval q JOIN analyte a ON a.id = q.analyte_id WHERE a.name = $1", {Analyte});
    return ParseQcInterval(every).value_or(0);
}

std::vector<std::string> QcStore::Choices(QcChoiceList List)
{
    std::vector<std::string> entries;
    FSession->Query("SELECT text FROM choice WHERE kind = $1 ORDER BY id", {std::string(ChoiceKind(List))},
                    [&](const SqlRow& row) { entries.push_back(row.Text(0)); });
    return entries;
}

void QcStore::AddChoice(QcChoiceList List, const std::string& Text)
{
    const std::size_t first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return;
    const std::string text = Text.substr(first, Text.find_last_not_of(" \t\r\n") + 1 - first);
    WriteScope write(*FSession, List == QcChoiceList::Reasons ? "reason added to the list" : "corrective action added to the list");
    FSession->Execute("INSERT INTO choice (kind, text, added_by) VALUES ($1, $2, $3) ON CONFLICT (kind, text) DO NOTHING",
                      {std::string(ChoiceKind(List)), text, FSession->User()});
    write.Commit();
}

QcRejudged QcStore::SetRuleSet(const std::string& Analyte, const std::optional<RuleSeverities>& Rules, const std::string& Reason,
                               const std::string& From)
{
    std::string from;
    if (!From.empty()) {
        const std::optional<std::string> time = ReadDateTime(From);
        if (!time)
            throw EDatabaseError("'" + From + "' is not a date (2026-12-18) or date and time (2026-12-18 08:30)", DatabaseErrorKind::Refused);
        from = *time;
    }
    WriteScope write(*FSession, Reason.empty() ? "rule set changed" : Reason);
    RequireRole(*FSession, QcRole::Supervisor, "setting a rule set");
    const std::int64_t analyte = StoreCatalogue(*FSession).RequireAnalyte(Analyte);
    if (from.empty())
        from = FSession->QueryText("SELECT substr(" + FSession->NowSql() + ", 1, 19)", {});
    // An empty text stands for the published defaults.
    FSession->Execute("INSERT INTO rule_set (analyte_id, valid_from, rules, changed_by) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (analyte_id, valid_from) DO UPDATE SET rules = excluded.rules, changed_by = excluded.changed_by, "
                      "changed_at = excluded.changed_at",
                      {analyte, from, Rules ? RuleSetText(*Rules) : std::string(), FSession->User()});
    const QcRejudged rejudged = RejudgeAnalyte(*FSession, analyte, 0, from);
    write.Commit();
    return rejudged;
}

QcRunRecord QcStore::PostRun(const QcNewRun& Run)
{
    if (std::optional<QcRunRecord> stored = StoredAs(Run))
        return std::move(*stored);
    QcImportBatch batch;
    batch.Analyte = Run.Analyte;
    batch.Lot = Run.Lot;
    batch.Instrument = Run.Instrument;
    batch.Source = "run entered";
    batch.Runs.push_back(Run);
    Import(batch);
    return this->Run(Run.Analyte, Run.Name);
}

std::optional<QcRunRecord> QcStore::StoredAs(const QcNewRun& Run)
{
    // Almost every run posted is new: one look for its name first.
    if (Run.Name.empty() ||
        FSession->QueryInt("SELECT count(*) FROM run r JOIN analyte a ON a.id = r.analyte_id WHERE a.name = $1 AND r.name = $2", {Run.Analyte, Run.Name}) == 0)
        return std::nullopt;
    std::vector<QcRunRecord> runs;
    {
        ReadScope read(*FSession);
        QcRunQuery query;
        query.Analyte = Run.Analyte;
        query.Depth = QcRunDepth::Details;
        try {
            runs = ReadRuns(*FSession, query, Run.Name);
        } catch (const EDatabaseError& error) {
            if (error.Kind() != DatabaseErrorKind::NotFound)
                throw;
        }
    }
    if (runs.empty())
        return std::nullopt;
    QcRunRecord& stored = runs.front();
    bool same = stored.Lot == Run.Lot && stored.Instrument == (Run.Instrument.empty() ? "default" : Run.Instrument) &&
                stored.Results.size() == Run.Results.size();
    for (std::size_t i = 0; same && i < Run.Results.size(); ++i)
        same = stored.Results[i].Level == Run.Results[i].Level && stored.Results[i].Value == Run.Results[i].Value;
    if (!same)
        throw EDatabaseError("run '" + Run.Name + "' of " + Run.Analyte + " is stored already, with other results", DatabaseErrorKind::Refused);
    return std::move(stored);
}

QcImportSummary QcStore::Import(const QcImportBatch& Batch) { return ImportRuns(*FSession, Batch); }

std::unique_ptr<QcRunImport> QcStore::BeginImport(const QcImportBatch& Header) { return std::make_unique<RunImporter>(*FSession, Header); }

std::vector<QcRunRecord> QcStore::Runs(const QcRunQuery& Query)
{
    ReadScope read(*FSession);
    return ReadRuns(*FSession, Query, {});
}

void QcStore::EachRun(const QcRunQuery& Query, const std::function<void(const QcRunRecord&)>& OnRun)
{
    ReadScope read(*FSession);
    ::EachRun(*FSession, Query, OnRun);
}

QcRunRecord QcStore::Run(const std::string& Analyte, const std::string& Name)
{
    ReadScope read(*FSession);
    QcRunQuery query;
    query.Analyte = Analyte;
    query.Depth = QcRunDepth::Details;
    std::vector<QcRunRecord> runs = ReadRuns(*FSession, query, Name);
    if (runs.empty())
        throw EDatabaseError("no run '" + Name + "' of " + Analyte + " in " + Describe(), DatabaseErrorKind::NotFound);
    return std::move(runs.front());
}

std::vector<QcStatusRow> QcStore::Status(const QcStatusQuery& Query)
{
    std::string at;
    if (!Query.At.empty()) {
        const std::optional<std::string> time = ReadDateTime(Query.At);
        if (!time)
            throw EDatabaseError("'" + Query.At + "' is not a date (2026-12-18) or date and time (2026-12-18 08:30)", DatabaseErrorKind::Refused);
        at = *time;
    }
    ReadScope read(*FSession);
    if (at.empty())
        at = FSession->QueryText("SELECT substr(" + FSession->NowSql() + ", 1, 19)", {});
    return ReadStatus(*FSession, Query.Analyte, at);
}

QcDisposition QcStore::Decide(const QcDecision& Decision) { return DecideRun(*FSession, Decision); }

QcDisposition QcStore::SignOff(const std::string& Analyte, const std::string& Run) { return SignOffRun(*FSession, Analyte, Run); }

void QcStore::AddComment(const std::string& Analyte, const std::string& Run, const std::string& Text)
{
    if (Text.empty())
        throw EDatabaseError("a comment needs a text", DatabaseErrorKind::Refused);
    WriteScope write(*FSession, "comment");
    const StoredRun run = FindRun(*FSession, Analyte, Run);
    FSession->Execute("INSERT INTO comment (run_id, text, written_by) VALUES ($1, $2, $3)", {run.Id, Text, FSession->User()});
    write.Commit();
}

std::vector<QcAuditEntry> QcStore::Audit(const std::string& Since)
{
    std::string since;
    if (!Since.empty()) {
        const std::optional<std::string> time = ReadDateTime(Since);
        if (!time)
            throw EDatabaseError("'" + Since + "' is not a date (2026-12-18) or date and time (2026-12-18 08:30)", DatabaseErrorKind::Refused);
        since = *time;
    }
    return ReadAudit(*FSession, since);
}

QcRole QcStore::Role() { return RoleOf(*FSession); }

void QcStore::SetUserRole(const std::string& Login, QcRole Role) { SetLoginRole(*FSession, Login, Role); }

QcVerification QcStore::Verify()
{
    ReadScope read(*FSession);
    return VerifyStore(*FSession);
}

std::string QcStore::AuditHead()
{
    ReadScope read(*FSession);
    return ReadAuditHead(*FSession);
}

std::vector<QcMonthSignature> QcStore::SignMonth(const QcMonthSigning& Signing) { return SignMonthOf(*FSession, Signing); }

std::vector<QcMonthSignature> QcStore::MonthSignatures(const std::string& Month, const std::string& Analyte)
{
    ReadScope read(*FSession);
    return ReadMonthSignatures(*FSession, Month, Analyte);
}

bool QcStore::TakeChanges() { return FSession->TakeChanges(); }

int QcStore::ChangeSocket() const { return FSession->ChangeSocket(); }
