// A laboratory's QC store: an SQLite file on one machine, or a PostgreSQL
// database that the benches of a lab share. The same schema, rules and
// audit trail on both; the caller does not see which engine it has.
//
//   auto store = QcStore::Open("/var/lib/westgard/qc.db");       // made on first use
//   auto shared = QcStore::Open("postgresql://qc-server/lab");   // or "host=qc-server dbname=lab"
//   store->SetTarget({.Analyte = "Glucose", .Lot = "L123", .Level = "1", .Mean = 5.5, .Sd = 0.2});
//   QcRunRecord run = store->PostRun({.Analyte = "Glucose", .Lot = "L123", .Name = "2026-12-18 AM",
//                                     .Results = {{"1", 5.9}, {"2", 11.2}}});
//   if (run.Verdict == RunVerdict::Reject) ...
//
// Every change is one transaction: all of it is stored, or none. Failures
// throw EDatabaseError whose Kind() tells them apart: NotFound for an
// unknown analyte or run, Refused for input the store does not take (a
// level without a target, a run already stored, a store that is newer than
// this program or not a store), Conflict for a decision that lost (see
// EDecisionConflict), Connection for a server that cannot be reached or was
// lost (the next call connects again), Denied for a change the user's role
// does not allow (the message names the role needed), Busy, Corrupt and IO
// from the engine.
//
// Who may do what is the store's policy, the same for every program: a
// reject needs a corrective action; an override, replacing a run that has a
// decision (the decision it loses is audited), deciding another user's run,
// a sign-off, a month's signature and setting up analytes, targets and rule
// sets need a supervisor. A server enforces it in its grants and triggers; a file can be
// changed by anyone who may write it.
#pragma once

#include "QcModel.h"

#include "core/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class StoreSession;

// A decision refused because the run has one already or changed since it was
// read, or a month's signature refused because one of that meaning stands
// (Run then names the analyte and month, "Glucose 2026-12"). Kind() is
// Conflict; the message names the run, and, when it was decided or signed,
// who did it and when.
class EDecisionConflict : public EDatabaseError {
public:
    EDecisionConflict(std::string Message, std::string Run, std::string DecidedBy, std::string DecidedAt)
        : EDatabaseError(std::move(Message), DatabaseErrorKind::Conflict), FRun(std::move(Run)), FDecidedBy(std::move(DecidedBy)),
          FDecidedAt(std::move(DecidedAt))
    {
    }
    const std::string& Run() const noexcept { return FRun; }
    const std::string& DecidedBy() const noexcept { return FDecidedBy; }
    const std::string& DecidedAt() const noexcept { return FDecidedAt; }

private:
    std::string FRun, FDecidedBy, FDecidedAt;
};

// Many runs of one analyte entered at once, as from an instrument's file.
struct QcImportBatch {
    std::string Analyte;
    std::string Lot;        // of the runs that name none
    std::string Instrument; // of the runs that name none; empty: "default"
    std::string Source;     // what the runs came from, for the audit trail ("import of qc.csv")
    bool Replace = false;   // a run already stored is replaced (and audited) instead of refused
    std::vector<QcNewRun> Runs; // the Analyte of each is ignored; its Lot, Instrument and Operator hold when set
};

struct QcImportSummary {
    std::size_t Runs = 0;     // runs stored, replaced ones included
    std::size_t Results = 0;
    std::size_t Replaced = 0;
    std::size_t Rejudged = 0; // later runs judged again because a run came in before them
    std::size_t Lapsed = 0;   // accepts that lapsed because their run became a reject
};

// What the store says an instrument's results are (see QcStore::MapTest and MapControl).
struct QcTestMapping {
    std::string Instrument; // "*": any instrument
    std::string Code;
    std::string Analyte;
    bool operator==(const QcTestMapping&) const = default;
};
struct QcControlMapping {
    std::string Control; // a control material's or vial's identifier
    std::string Lot;
    std::string Level;
    bool operator==(const QcControlMapping&) const = default;
};
struct QcMappings {
    std::vector<QcTestMapping> Tests;
    std::vector<QcControlMapping> Controls;
    bool operator==(const QcMappings&) const = default;
};

// Where a message of the inbox stands: its results wait in a run not complete
// yet (Open), are in posted runs (Posted), wait for a mapping or a target
// (Held, with its reason), or it came before (Duplicate).
enum class QcInboxState : std::uint8_t { Open, Posted, Held, Duplicate };
const char* QcInboxStateName(QcInboxState State);

// A message as an analyser or the LIS sent it, kept raw.
struct QcInboxMessage {
    std::int64_t Id = 0;    // the store's, when read
    std::string Protocol;   // "HL7" or "ASTM"
    std::string Peer;       // the address it came from
    std::string Sender;     // the instrument or application that sent it
    std::string Key;        // the sender's own key of the message (empty: none, never a duplicate)
    std::string Text;       // as it came
    QcInboxState State = QcInboxState::Open;
    std::string Reason;     // why it is held
    std::string ReceivedAt; // the store's time, when read
    std::int64_t DuplicateOf = 0;
};

// A message taken into the store with what it makes, in one transaction: the
// message written to the inbox, the runs it completes posted, and earlier
// messages moved on (held to open or posted, open to posted).
struct QcInboxBatch {
    std::optional<QcInboxMessage> Message;
    std::vector<QcNewRun> Runs; // of any analytes; one without a name is named in the transaction (QcRunName)
    struct Move {
        std::int64_t Id;
        QcInboxState From, To;
    };
    std::vector<Move> Moves;
};

struct QcInboxStored {
    std::int64_t Id = 0;          // the message's row
    std::int64_t DuplicateOf = 0; // not 0: the message came before as that row, and nothing else was stored
    std::vector<std::string> Names; // of the batch's runs, in its order, as stored
};

// An import under way: runs added a chunk at a time are judged and stored
// at once, inside one write transaction that Finish commits; destroyed
// unfinished, it stores nothing. A run's results must all be in one chunk.
class QcRunImport {
public:
    virtual ~QcRunImport() = default;
    virtual void Add(std::vector<QcNewRun> Runs) = 0;
    virtual QcImportSummary Finish() = 0;
};

// How QcStore::Open treats a store that does not exist yet.
enum class QcStoreMissing {
    Create, // an SQLite file is made; a server database gets the schema (needs westgard_admin)
    Refuse  // NotFound
};

struct QcStoreOptions {
    // Who works with an SQLite store (the audit trail's user, whose role the
    // store keeps); empty: the login name, which programs always use. A
    // server records its session user and ignores this.
    std::string User;
    QcStoreMissing IfMissing = QcStoreMissing::Create;
};

// What the engine's full check of a store found.
struct QcStoreCheck {
    std::string Method;                // what was checked, for people ("integrity_check of every table and index")
    std::vector<std::string> Problems; // one line each; none when the store is sound
};

class QcStore {
public:

    // Opens the store Location names: a postgresql:// URI or a libpq
    // keyword string means a server; anything else is the path of an SQLite
    // file. Passwords come only from libpq's own means (~/.pgpass,
    // PGPASSFILE, PGPASSWORD), never from Location. An older store is
    // brought up to date; a newer one is refused.
    static std::unique_ptr<QcStore> Open(const std::string& Location, const QcStoreOptions& Settings = {});
    // Makes Location a store, or brings it up to date; nothing for a current
    // store. Refuses a file or database that holds anything else.
    static void Initialise(const std::string& Location, const QcStoreOptions& Settings = {});
    // The engine's full check of the store's tables and indexes (see QcStoreCheck);
    // nothing is changed. Refuses, as Open with QcStoreMissing::Refuse does, what is no store.
    static QcStoreCheck Check(const std::string& Location);

    ~QcStore();
    QcStore(const QcStore&) = delete;
    QcStore& operator=(const QcStore&) = delete;

    bool IsServer() const;
    // The file, or "database lab on qc-server", for titles and messages.
    std::string Describe() const;
    // Who the store records as the author of changes made through it.
    std::string User();
    // What that user may do. A change the role does not allow throws
    // EDatabaseError (Denied) naming the role it needs.
    QcRole Role();
    // Gives Login a role in a file store (audited; the user must be an
    // admin). The login that made the store is its admin; a login the store
    // does not know is a bench. Refused on a server: its administrator grants
    // westgard_bench, westgard_supervisor or westgard_admin.
    void SetUserRole(const std::string& Login, QcRole Role);

    // --- what the lab works with
    std::vector<QcAnalyte> Analytes();
    std::vector<QcInstrument> Instruments();
    // The lots that have targets for Analyte (empty: every lot).
    std::vector<QcLot> Lots(const std::string& Analyte = {});
    // The targets of Analyte (and of Lot when given), oldest first.
    std::vector<QcTarget> Targets(const std::string& Analyte, const std::string& Lot = {});

    // --- set-up (on a server: supervisors)
    // Sets the unit of Analyte's values ("mmol/L", may be empty) and how many
    // decimals they are shown with (0 to 10); the analyte is made when new.
    void SetAnalyte(const std::string& Analyte, const std::string& Unit, int Decimals);
    // Stores a new target; an open-ended target of the same analyte, lot and
    // level ends where the new one starts. Runs stored from its start on take
    // it, and they and the runs after them are judged again.
    QcTarget SetTarget(const QcTargetRequest& Request);
    // The rules Analyte's runs are judged with from now on: its own, or
    // std::nullopt for the published defaults by the lot's number of levels.
    // With Before (a date or store time), the rules in force just before it:
    // those of a month are the ones in force before the next month's first day.
    std::optional<RuleSeverities> RuleSetOf(const std::string& Analyte, const std::string& Before = {});
    // Sets Analyte's own rule set (std::nullopt: the published defaults) for
    // its runs from From (a date or time; empty: now) on; earlier runs keep
    // theirs. The runs from From on are judged again in the same transaction.
    QcRejudged SetRuleSet(const std::string& Analyte, const std::optional<RuleSeverities>& Rules, const std::string& Reason,
                          const std::string& From = {});
    // Sets how often Analyte is to be run (seconds; 0 removes the interval,
    // and then its rows are never due or overdue). Audited.
    void SetQcInterval(const std::string& Analyte, std::int64_t Seconds);
    // The QC interval of Analyte in seconds, 0 for none.
    std::int64_t QcIntervalOf(const std::string& Analyte);

    // --- what the test's quality is known by, for planning its QC (on a server: supervisors; audited)
    // Analyte's allowable total error in %; std::nullopt when none is set.
    std::optional<double> AllowableTotalError(const std::string& Analyte);
    // Sets it (above 0); the analyte is made when new.
    void SetAllowableTotalError(const std::string& Analyte, double Percent);
    // The reference values of Analyte's lot levels, by lot and level.
    std::vector<QcReference> References(const std::string& Analyte);
    // Sets the reference value (not 0) of Analyte in Lot's Level; the
    // analyte, lot and level are made when new, and it replaces one set before.
    QcReference SetReference(const std::string& Analyte, const std::string& Lot, const std::string& Level, double Value);

    // --- runs
    // Judges and stores one run; see Import. A run of that name stored
    // already with the same lot, instrument and results (a post sent again
    // after a commit in doubt) is the run posted: it is returned, not stored
    // twice; with anything else it is refused as stored already.
    QcRunRecord PostRun(const QcNewRun& Run);
    // Judges and stores the runs of Batch in one transaction, each over its
    // look-back in its analyte, instrument and lot (a new lot starts it
    // afresh): the runs before it, less those decided reject and those up to
    // the latest reject that restarts QC. A run whose time lies before runs
    // already stored makes those be judged again; an accept whose run that
    // makes a reject lapses (the run is undecided again, the lapse audited).
    // Every lot must have targets. Refuses the whole batch for a level
    // without a target, a run name twice, or a run already stored (unless
    // Replace).
    QcImportSummary Import(const QcImportBatch& Batch);
    // The same import streamed: Header as for Import (its Runs ignored), the
    // runs added to the import returned; it uses the store until it is finished or destroyed.
    std::unique_ptr<QcRunImport> BeginImport(const QcImportBatch& Header);
    std::vector<QcRunRecord> Runs(const QcRunQuery& Query);
    // The same runs given to OnRun in turn, in the same order, without a list
    // of them: the record given is valid only during its call. What OnRun sees
    // may be shown only once EachRun has returned, for the store's check for
    // damage may still be running while the runs are read.
    void EachRun(const QcRunQuery& Query, const std::function<void(const QcRunRecord&)>& OnRun);
    // One run with its details; NotFound when there is none.
    QcRunRecord Run(const std::string& Analyte, const std::string& Name);
    // Where each analyte stands (see QcState), by analyte, instrument and lot,
    // from the runs up to Query.At with their current decisions. Refused for
    // an At that is not a date or time; NotFound for an unknown analyte.
    std::vector<QcStatusRow> Status(const QcStatusQuery& Query = {});

    // --- what the analysers send
    // Maps an instrument's test code ("*": of any instrument) to an analyte,
    // or a control's identifier to a lot and level (supervisors; audited).
    void MapTest(const QcTestMapping& Mapping);
    void MapControl(const QcControlMapping& Mapping);
    QcMappings Mappings();
    // Stores Batch in one transaction: all of it, or nothing. A message whose
    // key the inbox holds is stored as a duplicate of it, and the batch's runs
    // and moves are not. A move whose message is no longer in its From state
    // (another program took it) refuses the batch (Conflict). A run without a
    // name is named as the window names runs, its minute and instrument and,
    // after another run of the analyte in that minute, " #2", " #3", ...
    QcInboxStored Receive(const QcInboxBatch& Batch);
    // The inbox, oldest first; only the messages in State when given.
    std::vector<QcInboxMessage> Inbox(std::optional<QcInboxState> State = std::nullopt);

    // --- decisions
    // Records a decision on a run. Throws EDecisionConflict when the run has
    // a decision (unless Supersede) or is no longer at ExpectedVersion; of two
    // decisions made at once, one is stored and the other gets the conflict.
    // A reject (or a reject superseded) changes what the later runs of the
    // run's series look back over: they are judged again in the same transaction.
    QcDisposition Decide(const QcDecision& Decision);
    // A supervisor's sign-off of the run's current decision.
    QcDisposition SignOff(const std::string& Analyte, const std::string& Run);
    void AddComment(const std::string& Analyte, const std::string& Run, const std::string& Text);

    // --- the monthly review (supervisors)
    // Signs Signing.Month of its analyte, or of every analyte, in one
    // transaction: the signer is the store's user, with the printed name of
    // the login's account where this machine knows it, the time the store's
    // clock; audited. An analyte whose month has a current signature of that
    // meaning is refused with EDecisionConflict naming who signed and when,
    // unless Supersede, which keeps both. Refused for a month that is not YYYY-MM.
    std::vector<QcMonthSignature> SignMonth(const QcMonthSigning& Signing);
    // The signatures of Month (of Analyte when given), superseded ones too, by analyte, then as signed.
    std::vector<QcMonthSignature> MonthSignatures(const std::string& Month, const std::string& Analyte = {});

    // --- the lab's lists of reasons and corrective actions (audited)
    // The entries of List in the order they were added, the usual ones first.
    std::vector<std::string> Choices(QcChoiceList List);
    // Adds Text (trimmed) to the end of List; nothing when it is empty or
    // there already. On a server a bench may add.
    void AddChoice(QcChoiceList List, const std::string& Text);

    // --- audit trail, oldest first; Since is a date or time ("2026-12-01")
    std::vector<QcAuditEntry> Audit(const std::string& Since = {});
    // Judges every stored run again from its results, targets, rule set and
    // history, and walks the audit trail's hash chain, in one consistent read.
    // A change made past the store's own triggers (a superuser's, or one
    // through another program with the triggers dropped) is found here.
    QcVerification Verify();
    // The audit chain's head as Verify gives it, without judging anything again or walking the chain.
    std::string AuditHead();

    // --- change notification
    // True when another program or bench changed the store since the last
    // call. Cheap: on a server it reads the notifications that arrived, on a
    // file it asks SQLite whether another connection committed.
    bool TakeChanges();
    // A socket that becomes readable when a server notifies a change (watch it
    // with poll or a QSocketNotifier, then call TakeChanges); -1 for a file,
    // which is polled. It changes when the session reconnects.
    int ChangeSocket() const;

private:
    explicit QcStore(std::unique_ptr<StoreSession> Session);
    // The stored run Run names, when it holds what Run holds.
    std::optional<QcRunRecord> StoredAs(const QcNewRun& Run);

    std::unique_ptr<StoreSession> FSession;
};
