// What the service does with a message read: its results mapped to
// analytes, lots and levels as the store maps them, grouped into runs, and
// the message written raw to the store's inbox in the same transaction as the
// runs it completes, before it is acknowledged. A message that cannot be
// mapped yet is kept held; one whose run is not complete yet is kept open,
// and taken into the runs again when the service starts after it stopped.
#pragma once

#include "ControlMap.h"
#include "RunGrouper.h"

#include "store/QcStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A message as it came, for the inbox.
struct ReceivedText {
    std::string Protocol; // "HL7", "ASTM"
    std::string Peer;
    std::string Text;
};

// The control results of an inbox message, read again from its text.
InstrumentMessage ReadInboxMessage(const QcInboxMessage& Message);
// The sender's own key of a message: for HL7 the sender and MSH-10, for ASTM
// the sender and each result's specimen, test and time; empty when it has none.
std::string MessageKey(const std::string& Protocol, const InstrumentMessage& Message);

class QcIntake {
public:
    QcIntake(std::string Store, double WindowMinutes);

    struct Outcome {
        bool Taken = false;  // kept in the store (posted, open, held or a duplicate): acknowledge it
        std::string Summary; // for the log: "2 control results; Glucose run ... posted", or why it was refused
    };
    // Takes the message's control results. Taken is false, and nothing of
    // it kept, when the store refuses it or cannot be reached. A message
    // without control results is not stored.
    Outcome Take(const InstrumentMessage& Message, const ReceivedText& Raw);
    // Posts the open runs whose window has closed by now; gives a line for the log of each.
    std::vector<std::string> PostClosed();
    // At the end: every open run posted with the levels it has.
    std::vector<std::string> PostAll();
    // Opens the store now, so that a store that is not one is told at the start; false when it cannot be reached.
    bool Connect(std::string& Problem);
    // Takes into the runs again the open messages of the inbox (a service that stopped left them).
    std::vector<std::string> Resume();
    // Takes the held messages that map now, each once; a line for the log of each taken.
    std::vector<std::string> RetryHeld();
    // The first time the store is reached, Resume; then, and after each
    // change another program made to the store (a mapping, a target), the
    // mappings and targets read again and the held messages retried, each
    // once; also when the store is reached again after it was lost (its
    // changes meanwhile were not told).
    std::vector<std::string> WatchStore();

private:
    QcStore& Store();
    const ControlMap& Map();
    std::vector<std::string> LevelsOf(const std::string& Analyte, const std::string& Lot);
    // Maps every result of Message, or says why it is held.
    bool MapAll(const InstrumentMessage& Message, std::vector<MappedResult>& Mapped, std::string& Reason);
    // Groups Mapped as message Id of the inbox (0: a new one), posts what it
    // completes with Message written (when given) and the moves that follow.
    QcInboxStored Group(const std::vector<MappedResult>& Mapped, std::optional<QcInboxMessage> Message, std::int64_t Id, QcInboxState From,
                        std::string& Summary);
    // Stores Runs (the runs closed) and moves the messages they leave behind to posted.
    QcInboxStored Post(std::vector<GroupedRun> Runs, std::optional<QcInboxMessage> Message, std::vector<QcInboxBatch::Move> Moves,
                       std::string& Summary);
    std::vector<std::string> PostWaiting(std::vector<GroupedRun> Runs);
    // After an error that says the store cannot be reached: Drop.
    void Lost(const EDatabaseError& Error);
    // Forgets the store's session, its mappings and levels, to open them again and retry the held messages.
    void Drop();

    std::string FLocation;
    RunGrouper FGrouper;
    std::unique_ptr<QcStore> FStore;
    std::unique_ptr<ControlMap> FMap;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> FLevels; // of analyte and lot, read once
    std::vector<GroupedRun> FWaiting; // closed runs the store could not take yet
    bool FResumed = false;
    bool FUnreachableTold = false; // while the store has not been reached, told once
    bool FRetryDue = false;        // the held messages are retried at the next look at the store
    std::map<std::uint64_t, std::int64_t> FOpen; // the grouper's message numbers of open inbox messages, and their rows
};
