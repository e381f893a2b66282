// What the analysers send: the mappings of their test codes and controls,
// and the inbox, where every message is written raw in the same transaction
// as the runs it completes.
#include "StoreParts_p.h"
#include "StoreText_p.h"

#include <algorithm>
#include <map>

namespace {

std::optional<QcInboxState> ParseInboxState(std::string_view Text)
{
    for (const QcInboxState state : {QcInboxState::Open, QcInboxState::Posted, QcInboxState::Held, QcInboxState::Duplicate})
        if (Text == QcInboxStateName(state))
            return state;
    return std::nullopt;
}

std::string StateText(QcInboxState State) { return QcInboxStateName(State); }

void CheckMessage(const QcInboxMessage& Message)
{
    if (Message.Protocol != "HL7" && Message.Protocol != "ASTM")
        throw EDatabaseError("a message's protocol is HL7 or ASTM, not '" + Message.Protocol + "'", DatabaseErrorKind::Refused);
    if (Message.State == QcInboxState::Duplicate)
        throw EDatabaseError("the store itself finds a message again", DatabaseErrorKind::Refused);
    CheckName("the sender", Message.Sender);
    CheckName("the peer", Message.Peer);
    CheckName("the message key", Message.Key);
}

void MoveOn(StoreSession& Session, const QcInboxBatch::Move& Step)
{
    if (Session.Execute("UPDATE inbox SET state = $1, reason = '' WHERE id = $2 AND state = $3",
                        {StateText(Step.To), Step.Id, StateText(Step.From)}) != 1)
        throw EDatabaseError("inbox message " + std::to_string(Step.Id) + " is no longer " + StateText(Step.From) +
                                 ": another program took it",
                             DatabaseErrorKind::Conflict);
}

} // namespace

const char* QcInboxStateName(QcInboxState State)
{
    switch (State) {
    case QcInboxState::Open: return "open";
    case QcInboxState::Posted: return "posted";
    case QcInboxState::Held: return "held";
    case QcInboxState::Duplicate: return "duplicate";
    }
    return "open";
}

void QcStore::MapTest(const QcTestMapping& Mapping)
{
    if (Mapping.Instrument.empty() || Mapping.Code.empty() || Mapping.Analyte.empty())
        throw EDatabaseError("a test mapping needs an instrument, a test code and an analyte", DatabaseErrorKind::Refused);
    CheckName("the instrument", Mapping.Instrument);
    CheckName("the test code", Mapping.Code);
    CheckName("the analyte", Mapping.Analyte);
    WriteScope write(*FSession, "test " + Mapping.Code + " of " + Mapping.Instrument + " mapped to " + Mapping.Analyte);
    RequireRole(*FSession, QcRole::Supervisor, "mapping a test code");
    FSession->Execute("INSERT INTO test_map (instrument, code, analyte, mapped_by) VALUES ($1, $2, $3, $4) ON CONFLICT (instrument, code) "
                      "DO UPDATE SET analyte = excluded.analyte, mapped_by = excluded.mapped_by, mapped_at = excluded.mapped_at "
                      "WHERE test_map.analyte <> excluded.analyte",
                      {Mapping.Instrument, Mapping.Code, Mapping.Analyte, FSession->User()});
    write.Commit();
}

void QcStore::MapControl(const QcControlMapping& Mapping)
{
    if (Mapping.Control.empty() || Mapping.Lot.empty() || Mapping.Level.empty())
        throw EDatabaseError("a control mapping needs a control, a lot and a level", DatabaseErrorKind::Refused);
    CheckName("the control", Mapping.Control);
    CheckName("the lot", Mapping.Lot);
    CheckName("the level", Mapping.Level);
    WriteScope write(*FSession, "control " + Mapping.Control + " mapped to lot " + Mapping.Lot + " level " + Mapping.Level);
    RequireRole(*FSession, QcRole::Supervisor, "mapping a control");
    FSession->Execute("INSERT INTO control_map (control, lot, level, mapped_by) VALUES ($1, $2, $3, $4) ON CONFLICT (control) "
                      "DO UPDATE SET lot = excluded.lot, level = excluded.level, mapped_by = excluded.mapped_by, mapped_at = excluded.mapped_at "
                      "WHERE control_map.lot <> excluded.lot OR control_map.level <> excluded.level",
                      {Mapping.Control, Mapping.Lot, Mapping.Level, FSession->User()});
    write.Commit();
}

QcMappings QcStore::Mappings()
{
    ReadScope read(*FSession);
    QcMappings mappings;
    FSession->Query("SELECT instrument, code, analyte FROM test_map ORDER BY instrument, code", {},
                    [&](const SqlRow& row) { mappings.Tests.push_back({row.Text(0), row.Text(1), row.Text(2)}); });
    FSession->Query("SELECT control, lot, level FROM control_map ORDER BY control", {},
                    [&](const SqlRow& row) { mappings.Controls.push_back({row.Text(0), row.Text(1), row.Text(2)}); });
    return mappings;
}

QcInboxStored QcStore::Receive(const QcInboxBatch& Batch)
{
    if (Batch.Message)
        CheckMessage(*Batch.Message);
    const char* source = Batch.Message ? "message received" : Batch.Moves.empty() ? "open run closed" : "held message retried";
    WriteScope write(*FSession, source);
    QcInboxStored stored;
    if (Batch.Message) {
        const QcInboxMessage& message = *Batch.Message;
        if (!message.Key.empty())
            stored.DuplicateOf = FSession->QueryInt("SELECT id FROM inbox WHERE message_key = $1", {message.Key}, 0);
        const SqlValue key = message.Key.empty() || stored.DuplicateOf ? SqlValue() : SqlValue(message.Key);
        const SqlValue first = stored.DuplicateOf ? SqlValue(stored.DuplicateOf) : SqlValue();
        const QcInboxState state = stored.DuplicateOf ? QcInboxState::Duplicate : message.State;
        const std::string reason = stored.DuplicateOf ? "the same message as " + std::to_string(stored.DuplicateOf) : message.Reason;
        stored.Id = FSession->QueryInt("INSERT INTO inbox (protocol, peer, sender, received_by, message_key, text, state, reason, duplicate_of) "
                                       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                                       {message.Protocol, message.Peer, message.Sender, FSession->User(), key, message.Text, StateText(state),
                                        reason, first});
        if (stored.DuplicateOf) {
            write.Commit();
            return stored;
        }
    }
    for (const QcInboxBatch::Move& step : Batch.Moves)
        MoveOn(*FSession, step);
    // The runs of each analyte are one import.
    std::map<std::string, QcImportBatch> imports;
    for (const QcNewRun& run : Batch.Runs) {
        QcImportBatch& import = imports[run.Analyte];
        import.Analyte = run.Analyte;
        import.Source = source;
        import.Runs.push_back(run);
        if (run.Name.empty())
            import.Runs.back().Name = QcRunName(run.Time, run.Instrument, [&](const std::string& Name) {
                return std::any_of(import.Runs.begin(), import.Runs.end() - 1, [&](const QcNewRun& Named) { return Named.Name == Name; }) ||
                       FSession->QueryInt("SELECT count(*) FROM run WHERE name = $1 AND analyte_id = (SELECT id FROM analyte WHERE name = $2)",
                                          {Name, run.Analyte}) > 0;
            });
        stored.Names.push_back(import.Runs.back().Name);
    }
    QcImportSummary summary;
    for (const auto& [analyte, import] : imports)
        ImportRunsIn(*FSession, import, summary);
    write.Commit();
    return stored;
}

std::vector<QcInboxMessage> QcStore::Inbox(std::optional<QcInboxState> State)
{
    ReadScope read(*FSession);
    std::vector<QcInboxMessage> messages;
    const std::string where = State ? " WHERE state = $1" : "";
    FSession->Query("SELECT id, protocol, peer, sender, coalesce(message_key, ''), text, state, reason, received_at, coalesce(duplicate_of, 0) "
                    "FROM inbox" + where + " ORDER BY id",
                    State ? SqlParams{StateText(*State)} : SqlParams{}, [&](const SqlRow& row) {
                        QcInboxMessage message;
                        message.Id = row.Int(0);
                        message.Protocol = row.Text(1);
                        message.Peer = row.Text(2);
                        message.Sender = row.Text(3);
                        message.Key = row.Text(4);
                        message.Text = row.Text(5);
                        const std::optional<QcInboxState> state = ParseInboxState(row.TextView(6));
                        if (!state)
                            throw EDatabaseError("inbox message " + std::to_string(message.Id) + " has an unknown state", DatabaseErrorKind::Corrupt);
                        message.State = *state;
                        message.Reason = row.Text(7);
                        message.ReceivedAt = row.Text(8);
                        message.DuplicateOf = row.Int(9);
                        messages.push_back(std::move(message));
                    });
    return messages;
}
