#include "LabStore.h"

#include "core/ConnectionText.h"

#include "store/QcStore.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace {

// A moment as the lab's clock (local time) reads it, "2026-12-18 08:30:00".
std::string LabClockTime(std::chrono::system_clock::time_point Moment)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(Moment);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    return time;
}

// A comment entered with a run for one of its levels, as the store keeps it: "level 2: lipaemic sample".
std::string EntryComment(const std::string& Level, const std::string& Text)
{
    return "level " + Level + ": " + Text;
}

} // namespace

bool LostConnection(DatabaseErrorKind Kind)
{
    return Kind == DatabaseErrorKind::Connection || Kind == DatabaseErrorKind::InDoubt;
}

bool Refusal(DatabaseErrorKind Kind)
{
    return Kind == DatabaseErrorKind::Refused || Kind == DatabaseErrorKind::Denied || Kind == DatabaseErrorKind::NotFound ||
           Kind == DatabaseErrorKind::Constraint;
}

LabStore::LabStore(std::unique_ptr<QcStore> Store, std::string Address)
    : FStore(std::move(Store)), FAddress(WithoutPassword(Address))
{
    FUser = FStore->User();
    // The store's policy decides what the user may do, and enforces it; the window only follows it.
    FRole = FStore->Role();
}

LabStore::~LabStore() = default;

std::vector<QcAnalyte> LabStore::Analytes()
{
    return FStore->Analytes();
}

std::vector<std::string> LabStore::Instruments()
{
    std::vector<std::string> names;
    for (const QcInstrument& instrument : FStore->Instruments())
        names.push_back(instrument.Name);
    if (names.empty())
        names.push_back("default");
    return names;
}

std::vector<QcLot> LabStore::Lots(const std::string& Analyte)
{
    return FStore->Lots(Analyte);
}

std::vector<QcTarget> LabStore::Targets(const std::string& Analyte)
{
    return FStore->Targets(Analyte);
}

std::vector<QcStatusRow> LabStore::Status()
{
    return FStore->Status();
}

std::vector<QcRunRecord> LabStore::Runs(const std::string& Analyte, const std::string& Instrument)
{
    if (std::optional<RunsAhead> ahead = std::exchange(FAhead, std::nullopt); ahead && ahead->Analyte == Analyte && ahead->Instrument == Instrument)
        return std::move(ahead->Runs);
    QcRunQuery query;
    query.Analyte = Analyte;
    query.Instrument = Instrument;
    query.Depth = QcRunDepth::Details;
    return FStore->Runs(query);
}

void LabStore::ReadAhead(const std::string& Analyte, const std::string& Instrument)
{
    FAhead.reset();
    std::vector<QcRunRecord> runs = Runs(Analyte, Instrument);
    FAhead = RunsAhead{Analyte, Instrument, std::move(runs)};
}

QcRunRecord LabStore::Post(const QcNewRun& Run, const LevelComments& Comments)
{
    FAhead.reset();
    QcRunRecord stored = FStore->PostRun(Run);
    // A level's comment is the run's comment naming the level; one stored already (a post sent
    // again after a lost answer) is not written twice.
    bool commented = false;
    for (const auto& [level, text] : Comments) {
        const std::string comment = EntryComment(level, text);
        if (std::none_of(stored.Comments.begin(), stored.Comments.end(), [&](const QcComment& c) { return c.Text == comment; })) {
            FStore->AddComment(Run.Analyte, Run.Name, comment);
            commented = true;
        }
    }
    return commented ? FStore->Run(Run.Analyte, Run.Name) : stored;
}

bool LabStore::HasRun(const std::string& Analyte, const std::string& Name)
{
    try {
        FStore->Run(Analyte, Name);
        return true;
    } catch (const EDatabaseError& e) {
        if (e.Kind() != DatabaseErrorKind::NotFound)
            throw;
        return false;
    }
}

void LabStore::Decide(const QcDecision& Decision, const std::string& Comment)
{
    FAhead.reset();
    FStore->Decide(Decision);
    if (!Comment.empty())
        FStore->AddComment(Decision.Analyte, Decision.Run, Comment);
}

std::vector<QcAuditEntry> LabStore::Audit()
{
    return FStore->Audit();
}

std::vector<std::string> LabStore::Choices(QcChoiceList List)
{
    return FStore->Choices(List);
}

void LabStore::AddChoice(QcChoiceList List, const std::string& Text)
{
    FAhead.reset();
    FStore->AddChoice(List, Text);
}

void LabStore::SetTarget(const QcTargetRequest& Request)
{
    FAhead.reset();
    FStore->SetTarget(Request);
}

std::optional<RuleSeverities> LabStore::RuleSetOf(const std::string& Analyte, const std::string& Before)
{
    return FStore->RuleSetOf(Analyte, Before);
}

void LabStore::SetRuleSet(const std::string& Analyte, const std::optional<RuleSeverities>& Rules, const std::string& Reason)
{
    FAhead.reset();
    // From now on by the lab's clock, the clock the runs posted here are timed by.
    FStore->SetRuleSet(Analyte, Rules, Reason, LabClockTime(std::chrono::system_clock::now()));
}

std::optional<double> LabStore::AllowableTotalError(const std::string& Analyte)
{
    return FStore->AllowableTotalError(Analyte);
}

std::vector<QcReference> LabStore::References(const std::string& Analyte)
{
    return FStore->References(Analyte);
}

std::vector<QcMonthSignature> LabStore::MonthSignatures(const std::string& Month)
{
    return FStore->MonthSignatures(Month);
}

std::vector<QcMonthSignature> LabStore::SignMonth(const QcMonthSigning& Signing)
{
    FAhead.reset();
    return FStore->SignMonth(Signing);
}

std::string LabStore::AuditHead()
{
    return FStore->AuditHead();
}

int LabStore::NotificationSocket() const
{
    return FStore->ChangeSocket();
}

bool LabStore::ChangedElsewhere()
{
    return FStore->TakeChanges();
}

void LabStore::Reconnect()
{
    FAhead.reset();
    // The store connects again on the next call after a lost one.
    FStore->Analytes();
}
