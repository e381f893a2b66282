#include "QcIntake.h"

#include "AstmRecords.h"
#include "Hl7Message.h"

#include "core/SysUtils.h"

#include <algorithm>

namespace {

// This machine's clock as run times are written.
std::string LocalNow()
{
    std::string now = DateTimeToIso(Now());
    now.resize(19);
    return now;
}

bool Unreachable(const EDatabaseError& Error)
{
    return Error.Kind() == DatabaseErrorKind::Connection || Error.Kind() == DatabaseErrorKind::Busy;
}

} // namespace

InstrumentMessage ReadInboxMessage(const QcInboxMessage& Message)
{
    if (Message.Protocol == "HL7")
        return ReadQcResults(Hl7Message::Parse(Message.Text));
    return ReadAstmMessage(Message.Text);
}

std::string MessageKey(const std::string& Protocol, const InstrumentMessage& Message)
{
    if (Protocol == "HL7")
        return Message.Id.empty() ? std::string() : "HL7 " + Message.Sender + " " + Message.Id;
    std::string key = "ASTM " + Message.Sender;
    for (const InstrumentResult& result : Message.Results)
        key += " " + result.Control + "^" + result.Test + "^" + result.Time;
    return key;
}

QcIntake::QcIntake(std::string Store, double WindowMinutes) : FLocation(std::move(Store)), FGrouper(WindowMinutes) {}

QcStore& QcIntake::Store()
{
    if (!FStore) {
        QcStoreOptions options;
        options.IfMissing = QcStoreMissing::Refuse;
        FStore = QcStore::Open(FLocation, options);
    }
    return *FStore;
}

const ControlMap& QcIntake::Map()
{
    if (!FMap)
        FMap = std::make_unique<ControlMap>(Store().Mappings());
    return *FMap;
}

void QcIntake::Lost(const EDatabaseError& Error)
{
    if (Unreachable(Error))
        Drop();
}

void QcIntake::Drop()
{
    FStore.reset();
    FMap.reset();
    FLevels.clear();
    FRetryDue = true; // what changed while the store was away is not told
}

bool QcIntake::Connect(std::string& Problem)
{
    try {
        Map();
        return true;
    } catch (const EDatabaseError& error) {
        if (!Unreachable(error))
            throw;
        Lost(error);
        Problem = error.what();
        return false;
    }
}

std::vector<std::string> QcIntake::LevelsOf(const std::string& Analyte, const std::string& Lot)
{
    const auto [found, added] = FLevels.try_emplace({Analyte, Lot});
    if (added)
        for (const QcLot& lot : Store().Lots(Analyte))
            if (lot.Number == Lot)
                found->second = lot.Levels;
    return found->second;
}

bool QcIntake::MapAll(const InstrumentMessage& Message, std::vector<MappedResult>& Mapped, std::string& Reason)
{
    Mapped.clear();
    for (const InstrumentResult& result : Message.Results) {
        MappedResult entry;
        if (!Map().Map(result, entry, Reason))
            return false;
        const std::vector<std::string> levels = LevelsOf(entry.Analyte, entry.Lot);
        if (std::find(levels.begin(), levels.end(), entry.Level) == levels.end()) {
            Reason = entry.Analyte + " lot " + entry.Lot + " level " + entry.Level + " has no target";
            return false;
        }
        Mapped.push_back(std::move(entry));
    }
    return true;
}

QcInboxStored QcIntake::Post(std::vector<GroupedRun> Runs, std::optional<QcInboxMessage> Message, std::vector<QcInboxBatch::Move> Moves,
                             std::string& Summary)
{
    QcInboxBatch batch;
    batch.Message = std::move(Message);
    std::vector<std::uint64_t> left; // open messages whose last open run this posts
    std::vector<bool> complete;      // of each run posted
    for (const GroupedRun& run : Runs) {
        for (const std::uint64_t message : run.Messages)
            if (const auto open = FOpen.find(message);
                open != FOpen.end() && !FGrouper.Holds(message) && std::find(left.begin(), left.end(), message) == left.end()) {
                left.push_back(message);
                Moves.push_back({open->second, QcInboxState::Open, QcInboxState::Posted});
            }
        batch.Runs.push_back(NewRunOf(run));
        complete.push_back(run.Complete);
    }
    batch.Moves = std::move(Moves);
    const QcInboxStored done = Store().Receive(batch);
    if (done.DuplicateOf)
        return done;
    for (const std::uint64_t message : left)
        FOpen.erase(message);
    // Stored: what follows is for the log only, and never makes the message refused.
    for (std::size_t i = 0; i < batch.Runs.size(); ++i) {
        const QcNewRun& run = batch.Runs[i];
        const std::string& name = done.Names[i];
        std::string verdict;
        try {
            verdict = RunVerdictName(Store().Run(run.Analyte, name).Verdict);
        } catch (const EDatabaseError& error) {
            Lost(error);
            verdict = std::string("its verdict not read again: ") + error.what();
        }
        Summary += "; " + run.Analyte + " run '" + name + "' of " + std::to_string(run.Results.size()) + " levels posted: " + verdict +
                   (complete[i] ? "" : " (its window closed)");
    }
    return done;
}

QcInboxStored QcIntake::Group(const std::vector<MappedResult>& Mapped, std::optional<QcInboxMessage> Message, std::int64_t Id, QcInboxState From,
                              std::string& Summary)
{
    const RunGrouper before = FGrouper;
    try {
        std::vector<GroupedRun> done =
            FGrouper.Add(Mapped, [this](const std::string& Analyte, const std::string& Lot) { return LevelsOf(Analyte, Lot); }, LocalNow());
        const std::uint64_t number = FGrouper.LastMessage();
        const bool open = FGrouper.Holds(number);
        std::vector<QcInboxBatch::Move> moves;
        if (Id && !(From == QcInboxState::Open && open))
            moves.push_back({Id, From, open ? QcInboxState::Open : QcInboxState::Posted});
        if (Message)
            Message->State = open ? QcInboxState::Open : QcInboxState::Posted;
        const QcInboxStored stored = Post(std::move(done), std::move(Message), std::move(moves), Summary);
        if (stored.DuplicateOf)
            FGrouper = before;
        else if (open)
            FOpen[number] = Id ? Id : stored.Id;
        if (!stored.DuplicateOf && open)
            Summary += "; its run waits for its other levels";
        return stored;
    } catch (...) {
        FGrouper = before;
        throw;
    }
}

QcIntake::Outcome QcIntake::Take(const InstrumentMessage& Message, const ReceivedText& Raw)
{
    std::string summary = std::to_string(Message.Results.size()) + " control results";
    if (Message.PatientResults)
        summary += ", " + std::to_string(Message.PatientResults) + " patient results not taken";
    if (Message.Results.empty())
        return {true, summary + ": not stored"};
    QcInboxMessage inbox;
    inbox.Protocol = Raw.Protocol;
    inbox.Peer = Raw.Peer;
    inbox.Sender = Message.Sender;
    inbox.Key = MessageKey(Raw.Protocol, Message);
    // A patient's results are never kept: of a message with both, only its control part.
    inbox.Text = !Message.PatientResults ? Raw.Text : Raw.Protocol == "HL7" ? Hl7ControlPart(Raw.Text) : AstmControlPart(Raw.Text);
    try {
        std::vector<MappedResult> mapped;
        std::string reason;
        QcInboxStored stored;
        if (MapAll(Message, mapped, reason)) {
            stored = Group(mapped, std::move(inbox), 0, QcInboxState::Open, summary);
        } else {
            inbox.State = QcInboxState::Held;
            inbox.Reason = reason;
            stored = Store().Receive({.Message = std::move(inbox), .Runs = {}, .Moves = {}});
            if (!stored.DuplicateOf)
                summary += "; held as inbox message " + std::to_string(stored.Id) + ": " + reason;
        }
        if (stored.DuplicateOf)
            summary += "; the same message as inbox message " + std::to_string(stored.DuplicateOf) + ": kept once, not taken twice";
        return {true, summary};
    } catch (const EDatabaseError& error) {
        Lost(error);
        return {false, std::string("the store refuses it: ") + error.what()};
    }
}

std::vector<std::string> QcIntake::PostWaiting(std::vector<GroupedRun> Runs)
{
    FWaiting.insert(FWaiting.end(), std::make_move_iterator(Runs.begin()), std::make_move_iterator(Runs.end()));
    std::vector<std::string> lines;
    while (!FWaiting.empty()) {
        std::string summary;
        try {
            Post({FWaiting.front()}, std::nullopt, {}, summary);
            lines.push_back(summary.substr(2));
        } catch (const EDatabaseError& error) {
            if (Unreachable(error)) {
                Lost(error);
                lines.push_back(std::string("a closed run waits for the store: ") + error.what());
                break;
            }
            lines.push_back(std::string("a closed run is refused: ") + error.what());
        }
        FWaiting.erase(FWaiting.begin());
    }
    return lines;
}

std::vector<std::string> QcIntake::PostClosed()
{
    std::vector<GroupedRun> closed = FGrouper.Expire(LocalNow());
    if (closed.empty() && FWaiting.empty())
        return {};
    return PostWaiting(std::move(closed));
}

std::vector<std::string> QcIntake::PostAll() { return PostWaiting(FGrouper.TakeAll()); }

std::vector<std::string> QcIntake::Resume()
{
    std::vector<std::string> lines;
    std::vector<GroupedRun> done;
    const std::vector<QcInboxMessage> open = Store().Inbox(QcInboxState::Open);
    FResumed = true;
    FUnreachableTold = false;
    for (const QcInboxMessage& message : open) {
        const std::string what = "open inbox message " + std::to_string(message.Id);
        try {
            std::vector<MappedResult> mapped;
            std::string reason;
            if (!MapAll(ReadInboxMessage(message), mapped, reason)) {
                lines.push_back(what + " maps no longer, left open: " + reason);
                continue;
            }
            std::vector<GroupedRun> closed =
                FGrouper.Add(mapped, [this](const std::string& Analyte, const std::string& Lot) { return LevelsOf(Analyte, Lot); }, LocalNow());
            FOpen[FGrouper.LastMessage()] = message.Id;
            done.insert(done.end(), std::make_move_iterator(closed.begin()), std::make_move_iterator(closed.end()));
            lines.push_back(what + " taken into its run again");
        } catch (const InstrumentMessageError& unread) {
            lines.push_back(what + " cannot be read again, left open: " + unread.what());
        }
    }
    for (std::string& line : PostWaiting(std::move(done)))
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> QcIntake::RetryHeld()
{
    std::vector<std::string> lines;
    for (const QcInboxMessage& message : Store().Inbox(QcInboxState::Held)) {
        const std::string what = "held inbox message " + std::to_string(message.Id);
        try {
            std::vector<MappedResult> mapped;
            std::string reason;
            if (!MapAll(ReadInboxMessage(message), mapped, reason))
                continue;
            std::string summary = std::to_string(mapped.size()) + " control results";
            Group(mapped, std::nullopt, message.Id, QcInboxState::Held, summary);
            lines.push_back(what + " maps now: " + summary);
        } catch (const InstrumentMessageError& unread) {
            lines.push_back(what + " cannot be read again: " + unread.what());
        } catch (const EDatabaseError& error) {
            if (Unreachable(error))
                throw;
            // Another program took it (Conflict), or the store refuses its runs: it stays held.
            lines.push_back(what + (error.Kind() == DatabaseErrorKind::Conflict ? ": " : " is refused, still held: ") + error.what());
        }
    }
    return lines;
}

std::vector<std::string> QcIntake::WatchStore()
{
    std::vector<std::string> lines;
    try {
        if (!FResumed) {
            lines = Resume();
            FRetryDue = true; // mappings made while the service was away
        }
        const bool changed = FStore && FStore->TakeChanges();
        if (FStore && FStore->IsServer() && FStore->ChangeSocket() < 0)
            Drop(); // the server went away unasked: opened again, its changes meanwhile untold
        if (!changed && !FRetryDue)
            return lines;
        FMap.reset();
        FLevels.clear();
        for (std::string& line : RetryHeld())
            lines.push_back(std::move(line));
        FRetryDue = false;
        FUnreachableTold = false;
        return lines;
    } catch (const EDatabaseError& error) {
        if (!Unreachable(error))
            throw;
        Lost(error);
        if (!FUnreachableTold)
            lines.push_back(std::string("the store cannot be reached: ") + error.what());
        FUnreachableTold = true;
        return lines;
    }
}
