// Internal to the store: the parts QcStore is made of, each over one session.
#pragma once

#include "QcStore.h"
#include "StoreSession_p.h"

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// A write transaction that rolls back unless committed.
class WriteScope {
public:
    WriteScope(StoreSession& Session, const std::string& Reason) : FSession(Session) { FSession.BeginWrite(Reason); }
    ~WriteScope()
    {
        if (!FDone)
            FSession.Rollback();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    // Done only once the commit succeeded: a failed COMMIT is rolled back here, and the session stays usable.
    void Commit()
    {
        FSession.Commit();
        FDone = true;
    }

private:
    StoreSession& FSession;
    bool FDone = false;
};

// A read transaction: the queries inside it see one state of the store.
class ReadScope {
public:
    explicit ReadScope(StoreSession& Session) : FSession(Session) { FSession.BeginRead(); }
    ~ReadScope() { FSession.Rollback(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    StoreSession& FSession;
};

// The names of the model (analytes, instruments, materials, lots, levels) and their ids.
class StoreCatalogue {
public:
    explicit StoreCatalogue(StoreSession& Session) : FSession(Session) {}
    std::optional<std::int64_t> FindAnalyte(const std::string& Name);
    // NotFound naming the analyte when there is none.
    std::int64_t RequireAnalyte(const std::string& Name);
    std::optional<std::int64_t> FindLot(const std::string& Number);
    // The following make what is missing (inside the caller's write transaction).
    std::int64_t EnsureAnalyte(const std::string& Name);
    std::int64_t EnsureInstrument(const std::string& Name);
    // Material: for a new lot; empty means "control".
    std::int64_t EnsureLot(const std::string& Number, const std::string& Material);
    void EnsureLevel(std::int64_t Lot, const std::string& Level);
    // The lot's levels in level order.
    std::vector<std::string> Levels(std::int64_t Lot);

private:
    std::int64_t Ensure(const std::string& Table, const std::string& Name);
    StoreSession& FSession;
};

// What a decision needs to know of a run.
struct StoredRun {
    std::int64_t Id = 0;
    std::string Name;
    std::int64_t RowVersion = 0;
    RunVerdict Verdict = RunVerdict::Accept;
    std::int64_t Disposition = 0; // the current decision, 0 for none
};

// NotFound naming the run when Analyte has no run Name.
StoredRun FindRun(StoreSession& Session, const std::string& Analyte, const std::string& Name);

// The mean, SD and N of a new target as Request asks for them.
std::tuple<double, double, int> ComputeTarget(StoreSession& Session, const QcTargetRequest& Request, std::int64_t Analyte, std::int64_t Lot);

// An import: runs added in chunks, each judged over its look-back and
// stored at once, all in one write transaction that Finish commits after
// the import's one audited row (table import). Destroyed unfinished, it
// stores nothing.
class RunImporter : public QcRunImport {
public:
    // Header's Runs are ignored.
    RunImporter(StoreSession& Session, const QcImportBatch& Header);
    ~RunImporter() override;
    void Add(std::vector<QcNewRun> Runs) override;
    QcImportSummary Finish() override;

private:
    class State;
    std::string Source() const;
    StoreSession& FSession;
    QcImportBatch FHeader;
    std::optional<WriteScope> FWrite;
    std::unique_ptr<State> FState;
    QcImportSummary FSummary;
    bool FOthersChecked = false;
    bool FFinished = false;
    std::size_t FNextStatistics = 10000; // results written, at which the server's statistics are brought up to date
    static constexpr int ImportCacheKiB = 24 * 1024;
    std::optional<std::int64_t> FCacheBefore; // a file's page cache before the import, restored after it
};

QcImportSummary ImportRuns(StoreSession& Session, const QcImportBatch& Batch);
// Judges and stores Batch's runs inside the caller's write transaction; adds to Summary.
void ImportRunsIn(StoreSession& Session, const QcImportBatch& Batch, QcImportSummary& Summary);

// A stored run as the store's judging gives it now.
struct RejudgedRun {
    std::int64_t Id = 0;
    std::string Name;
    RunVerdict Verdict = RunVerdict::Accept;
    QcRuleSet Failed;
    QcRuleSet Rejecting;
    std::vector<std::tuple<QcRule, std::int64_t, int>> Participants; // rule, run id, seq
};

// Every stored run of Analyte judged again, series by series from the first
// run, as the store judges runs: each over its look-back, with the rule set
// in force at its time; the runs of each series in run order.
std::vector<RejudgedRun> JudgeStoredRuns(StoreSession& Session, std::int64_t Analyte);

// The hash of the audit trail's last entry, 64 zeros for an empty trail.
std::string ReadAuditHead(StoreSession& Session);

std::vector<QcMonthSignature> SignMonthOf(StoreSession& Session, const QcMonthSigning& Signing);
std::vector<QcMonthSignature> ReadMonthSignatures(StoreSession& Session, const std::string& Month, const std::string& Analyte);

// What `westgard-store verify` finds: every run judged again, the audit chain walked.
QcVerification VerifyStore(StoreSession& Session);

// The runs Query asks for, oldest first; only the run called Name when it is not empty.
std::vector<QcRunRecord> ReadRuns(StoreSession& Session, const QcRunQuery& Query, const std::string& Name);
// The same runs of Query given to OnRun in turn, each valid only during its
// call: as they are read where SQLite reads them in run order, gathered first otherwise.
void EachRun(StoreSession& Session, const QcRunQuery& Query, const std::function<void(const QcRunRecord&)>& OnRun);

// Where each analyte (only Analyte when it is not empty) stands at At, a time in the store's form.
std::vector<QcStatusRow> ReadStatus(StoreSession& Session, const std::string& Analyte, const std::string& At);

QcDisposition DecideRun(StoreSession& Session, const QcDecision& Decision);
QcDisposition SignOffRun(StoreSession& Session, const std::string& Analyte, const std::string& Run);

// The role of the store's user: on a server its membership of the westgard
// roles, in a file the role the store keeps for the login (bench when none).
QcRole RoleOf(StoreSession& Session);
// Throws EDatabaseError (Denied) saying that What needs Needed, unless the
// store's user has that role or a higher one.
void RequireRole(StoreSession& Session, QcRole Needed, const std::string& What);
// Gives Login its role in a file store (the store's user must be an admin);
// Refused on a server, which keeps its roles itself.
void SetLoginRole(StoreSession& Session, const std::string& Login, QcRole Role);

// The audit trail from Since (a store time, empty: all), oldest first, each
// entry also in words with the names of what it belongs to.
std::vector<QcAuditEntry> ReadAudit(StoreSession& Session, const std::string& Since);

std::optional<TargetOrigin> ParseTargetOrigin(std::string_view Text);
std::optional<DispositionKind> ParseDispositionKind(std::string_view Text);
