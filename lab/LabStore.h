// The QC store as the bench window, its report and its tests use it: the
// store's own types (store/QcModel.h), and the few things the window adds to
// QcStore: its name without a password, a level's comment entered with a run,
// a decision's free text, a rule set set from now on by the lab's clock, news
// of changes made elsewhere and a reconnect. Every call may throw the
// store's EDatabaseError; the window answers it by its Kind().
#pragma once

#include "core/DatabaseError.h"
#include "store/QcModel.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QcStore;

// A comment entered with a run for one of its levels: the level and the text.
using LevelComments = std::vector<std::pair<std::string, std::string>>;

class LabStore {
public:
    // The user and role are the store's; Address names it in the title and the recent list.
    LabStore(std::unique_ptr<QcStore> Store, std::string Address);
    ~LabStore();
    LabStore(const LabStore&) = delete;
    LabStore& operator=(const LabStore&) = delete;

    QcStore& Store() { return *FStore; }

    // The store's name for the title and the recent list: a path, or a
    // connection text without any password.
    const std::string& Name() const { return FAddress; }
    const std::string& User() const { return FUser; }
    QcRole Role() const { return FRole; }
    // Whether the user supervises (a supervisor or an admin): overrides, targets, rule sets, signatures.
    bool Supervises() const { return FRole != QcRole::Bench; }

    std::vector<QcAnalyte> Analytes();
    // The store's instruments; a store without any takes its runs on the store's default one.
    std::vector<std::string> Instruments();
    // The analyte's lots, oldest first.
    std::vector<QcLot> Lots(const std::string& Analyte);
    // Every target of the analyte's lots, the ones no longer in force included.
    std::vector<QcTarget> Targets(const std::string& Analyte);
    // The runs of the analyte on the instrument with their details, oldest first.
    std::vector<QcRunRecord> Runs(const std::string& Analyte, const std::string& Instrument);
    // Reads those runs now, for the next call of Runs to take if it asks for
    // them before anything is written through this store (changes made
    // elsewhere meanwhile are news, as every change is: ChangedElsewhere).
    void ReadAhead(const std::string& Analyte, const std::string& Instrument);
    // Where every analyte stands now, by instrument and lot in use, as the store judges it.
    std::vector<QcStatusRow> Status();

    // Stores and judges a run at its time (none: the store's clock), with a
    // comment per level of Comments ("level 2: lipaemic sample"); returns it
    // as stored. A post sent again after a lost answer writes no comment twice.
    QcRunRecord Post(const QcNewRun& Run, const LevelComments& Comments = {});
    // Whether the analyte has a run of that name (names are unique per analyte).
    bool HasRun(const std::string& Analyte, const std::string& Name);
    // Records a decision and, when there is one, its free text as a comment on the run.
    void Decide(const QcDecision& Decision, const std::string& Comment = {});
    std::vector<QcAuditEntry> Audit();
    std::vector<std::string> Choices(QcChoiceList List);
    void AddChoice(QcChoiceList List, const std::string& Text);

    // Supervisors' set-up, audited by the store. The rule set is set for the
    // runs from now on by the lab's clock (earlier runs keep theirs).
    void SetTarget(const QcTargetRequest& Request);
    // The analyte's own rules from now on, or in force just before Before (QcStore::RuleSetOf).
    std::optional<RuleSeverities> RuleSetOf(const std::string& Analyte, const std::string& Before = {});
    void SetRuleSet(const std::string& Analyte, const std::optional<RuleSeverities>& Rules, const std::string& Reason);
    std::optional<double> AllowableTotalError(const std::string& Analyte);
    std::vector<QcReference> References(const std::string& Analyte);
    std::vector<QcMonthSignature> MonthSignatures(const std::string& Month);
    std::vector<QcMonthSignature> SignMonth(const QcMonthSigning& Signing);
    std::string AuditHead();

    // A socket that becomes readable when another connection changed the
    // store (PostgreSQL's notifications), or -1 when the store has none and
    // must be asked on a timer.
    int NotificationSocket() const;
    // True when another connection committed a change since the last call.
    bool ChangedElsewhere();
    // Tries to connect again after a lost connection; throws when it still cannot.
    void Reconnect();

private:
    // The runs read ahead, and for which analyte and instrument.
    struct RunsAhead {
        std::string Analyte;
        std::string Instrument;
        std::vector<QcRunRecord> Runs;
    };

    std::unique_ptr<QcStore> FStore;
    std::optional<RunsAhead> FAhead;
    std::string FAddress;
    std::string FUser;
    QcRole FRole = QcRole::Bench;
};

// What a store failure means to the window: a lost connection (or a commit
// in doubt, which is posted again once connected) shows the banner; a
// refusal (the store's policy, a role, a name it does not know, a rule of
// its data) is shown where the user acted.
bool LostConnection(DatabaseErrorKind Kind);
bool Refusal(DatabaseErrorKind Kind);
