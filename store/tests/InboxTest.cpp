// The inbox and the mappings of what the analysers send, on both engines:
// a message and the runs it completes stored in one transaction or not at
// all, a message again found by its key in the store, moves taken once, and
// the rows kept as they came, also against SQL that goes round the library.
#include "StoreFixture.h"

#include "ShellCommand.h"

#include "store/StoreSchema_p.h"
#include "store/StoreSession_p.h"

namespace {

// Checks on SQLite and PostgreSQL alike how received messages, their runs and the mappings are
// stored. SetUp gives Glucose the targets its runs are judged against, and the helpers build
// messages and runs that differ only in what a test varies. A test hands Receive a batch of an
// optional message, its runs and its moves, then reads the outcome back through Inbox, Runs or
// Audit. Refusal takes another path, past the library to the engine, to show that the stored rows
// defend themselves.
class InboxTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before the store is used.
        if (IsSkipped())
            return;
        // Each entry is level, mean and SD. Level 3 has none on purpose: the test of a refused
        // batch relies on that.
        SetTargets("Glucose", "L1", {{"1", 5.5, 0.2}, {"2", 11, 0.4}});
    }

    static QcInboxMessage Message(const std::string& Key, QcInboxState State = QcInboxState::Posted, const std::string& Reason = {})
    {
        QcInboxMessage message;
        message.Protocol = "HL7";
        message.Peer = "127.0.0.1:40000";
        message.Sender = "cobas-1";
        message.Key = Key;
        // The key is also part of the text, so messages with different keys differ in their text
        // too, and the same key gives the same text. HL7 ends a segment with a carriage return.
        message.Text = "MSH|^~\\&|cobas-1|||||OUL^R22|" + Key + "|P|2.5.1\r";
        message.State = State;
        message.Reason = Reason;
        return message;
    }
    // Level 1 is fixed at 5.6, half an SD above its mean of 5.5, and the default 11.1 lies a
    // quarter of an SD above 11. An empty Name leaves the naming to the store.
    static QcNewRun Run(const std::string& Name, double Level2 = 11.1, const std::string& Time = "2026-12-18 08:00")
    {
        return {"Glucose", "cobas-1", "L1", Name, Time, {{"1", 5.6}, {"2", Level2}}};
    }
    // A key as long as a message of many results makes it, and as random as
    // their identifiers: a server cannot shrink it by compression.
    static std::string LongKey(std::size_t Length)
    {
        std::string key = "ASTM an-7";
        // A fixed seed gives the same key on each call and on both engines. It must not be zero,
        // as shifts and exclusive ors would then give zero for ever.
        std::uint64_t state = 88172645463325252u;
        // Length is a minimum, since whole identifiers are added. One adds at most 38 characters,
        // so 8000 asked for gives 8000 to 8037.
        while (key.size() < Length) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            key += " QC-" + std::to_string(state % 1000000007u) + "^GLU^2026-12-18 08:00:00";
        }
        return key;
    }
    // "id:state" of each inbox message.
    std::string States()
    {
        std::string text;
        // The ids come in the order Inbox lists them, as in "1:posted 2:duplicate"; an empty inbox
        // gives an empty string.
        for (const QcInboxMessage& message : FStore->Inbox())
            text += (text.empty() ? "" : " ") + std::to_string(message.Id) + ":" + QcInboxStateName(message.State);
        return text;
    }
    std::size_t RunCount()
    {
        QcRunQuery query;
        // Runs of other analytes, such as the Urea run of the naming test, are not counted.
        query.Analyte = "Glucose";
        return FStore->Runs(query).size();
    }
    // SQL straight to the engine, as a program that goes round the library; the engine's refusal, empty when it took it.
    std::string Refusal(const std::string& Sql)
    {
        if (GetParam() == Engine::Sqlite) {
            // The sqlite3 shell runs as a process of its own on the store's file, so it has none
            // of the functions the library registers on its connections.
            const ShellResult run = RunShell("sqlite3 " + ShellQuoted(FLocation) + " " + ShellQuoted(Sql));
            return run.Status == 0 ? std::string() : run.Err;
        }
        try {
            PgConnection sql(FLocation);
            // The setting belongs to this connection; with it the statements can name tables
            // without their schema, as they do for SQLite.
            sql.Exec("SET search_path = westgard");
            sql.Exec(Sql);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

TEST_P(InboxTest, aMessageAndItsRunsAreStoredTogetherAndTheSameKeyAgainIsADuplicateThatStoresNothingElse)
{
    const QcInboxStored first = FStore->Receive({.Message = Message("MSG-1"), .Runs = {Run("cobas-1 1")}, .Moves = {}});
    EXPECT_EQ(first.DuplicateOf, 0);
    // The run has another name this time, so if it is missing afterwards the key kept it out and
    // not a clash of names.
    const QcInboxStored again = FStore->Receive({.Message = Message("MSG-1"), .Runs = {Run("cobas-1 2")}, .Moves = {}});
    EXPECT_EQ(again.DuplicateOf, first.Id);
    EXPECT_EQ(RunCount(), 1u);
    // The duplicate still gets a row of its own in the inbox; only its run is dropped.
    EXPECT_EQ(States(), std::to_string(first.Id) + ":posted " + std::to_string(again.Id) + ":duplicate");
    const std::vector<QcInboxMessage> inbox = FStore->Inbox();
    EXPECT_EQ(inbox.back().DuplicateOf, first.Id);
    EXPECT_EQ(inbox.front().Text, Message("MSG-1").Text);
    EXPECT_EQ(inbox.front().Key, "MSG-1");
    // Messages without a key of their own are never duplicates.
    FStore->Receive({.Message = Message(""), .Runs = {}, .Moves = {}});
    FStore->Receive({.Message = Message(""), .Runs = {}, .Moves = {}});
    // MSG-1 and the two messages without a key; the duplicate has a state of its own and is not
    // among them.
    EXPECT_EQ(FStore->Inbox(QcInboxState::Posted).size(), 3u);
}

TEST_P(InboxTest, aRunWithoutANameIsNamedByItsMinuteAndInstrumentAfterTheRunsOfThatMinuteStoredOrInTheBatch)
{
    SetTargets("Urea", "L1", {{"1", 5.5, 0.2}, {"2", 11, 0.4}});
    Post("2026-12-18 08:00 cobas-1", "2026-12-18 08:00", {{"1", 5.5}, {"2", 11}}); // as the window names it
    // The same minute and instrument under another analyte: names are counted per analyte, so this
    // run gets the plain name without a number.
    QcNewRun urea = Run("", 11.1, "2026-12-18 08:00:30");
    urea.Analyte = "Urea";
    const QcInboxStored stored = FStore->Receive({.Message = Message("MSG-1"),
                                                  .Runs = {Run("", 11.1, "2026-12-18 08:00:20"), urea, Run("", 11.2, "2026-12-18 08:00:50"),
                                                           Run("", 11.3, "2026-12-18 08:01:00")},
                                                  .Moves = {}});
    // Names come back in the order of the batch. The window's run holds the plain name, so
    // 08:00:20 becomes #2; 08:00:50 must see that #2 in its own batch to become #3; 08:01:00
    // starts a new minute without a number.
    EXPECT_EQ(stored.Names, (std::vector<std::string>{"2026-12-18 08:00 cobas-1 #2", "2026-12-18 08:00 cobas-1", "2026-12-18 08:00 cobas-1 #3",
                                                      "2026-12-18 08:01 cobas-1"}));
    // The name is cut to the minute, but the time is kept to the second.
    EXPECT_EQ(FStore->Run("Glucose", "2026-12-18 08:00 cobas-1 #3").Time, "2026-12-18 08:00:50");
    EXPECT_EQ(FStore->Run("Urea", "2026-12-18 08:00 cobas-1").Results.size(), 2u);
    // The same message again stores no run: the key finds it, whatever the names.
    EXPECT_NE(FStore->Receive({.Message = Message("MSG-1"), .Runs = {Run("", 11.1, "2026-12-18 08:00:20")}, .Moves = {}}).DuplicateOf, 0);
    // The run the window posted and the three Glucose runs of the batch.
    EXPECT_EQ(RunCount(), 4u);
}

TEST_P(InboxTest, aKeyOfSeveralKilobytesIsKeptOnceAlsoInAStoreMadeBeforeSuchKeysWereKept)
{
    // PostgreSQL refuses a btree index entry longer than about a third of its 8 kB page, so a key
    // of this length could not be indexed there as it stands.
    const std::string key = LongKey(8000);
    const QcInboxStored first = FStore->Receive({.Message = Message(key, QcInboxState::Held, "control QC-1 is not mapped"), .Runs = {}, .Moves = {}});
    EXPECT_EQ(FStore->Receive({.Message = Message(key, QcInboxState::Held), .Runs = {}, .Moves = {}}).DuplicateOf, first.Id);
    EXPECT_EQ(FStore->Receive({.Message = Message(key + "0", QcInboxState::Held), .Runs = {}, .Moves = {}}).DuplicateOf, 0)
        << "a key that only begins as another is another";
    EXPECT_EQ(FStore->Inbox().front().Key, key);

    // A store of the version before, with a message in its inbox, brought up to date.
    std::unique_ptr<PgTestDatabase> database;
    std::string location = FDir / "old.db";
    if (GetParam() == Engine::Postgres) {
        // Declared outside the blocks and before the upgraded store, so the database is dropped
        // only after that store has closed.
        database = std::make_unique<PgTestDatabase>();
        location = database->ConnInfo();
    }
    {
        // The old session lives in a block of its own, so it is closed before the store is opened
        // again and migrated.
        const std::unique_ptr<StoreSession> old =
            GetParam() == Engine::Postgres ? OpenPostgresSession(location) : OpenSqliteSession(location, true, "old program");
        MigrateStore(*old, 13);
        old->BeginWrite("received before the upgrade");
        // Written as plain SQL because the library's own Receive expects the newest schema.
        old->Execute("INSERT INTO inbox (protocol, peer, sender, received_by, message_key, text, state) "
                     "VALUES ('HL7', '127.0.0.1:40000', 'cobas-1', 'old program', 'HL7 cobas-1 MSG-1', 'MSH|', 'posted')");
        old->Commit();
    }
    const std::unique_ptr<QcStore> upgraded = QcStore::Open(location);
    // The old row was the first in an empty inbox, so its id is 1; finding it shows that keys from
    // before the upgrade still count.
    EXPECT_EQ(upgraded->Receive({.Message = Message("HL7 cobas-1 MSG-1"), .Runs = {}, .Moves = {}}).DuplicateOf, 1);
    const QcInboxStored longer = upgraded->Receive({.Message = Message(key, QcInboxState::Held), .Runs = {}, .Moves = {}});
    EXPECT_EQ(longer.DuplicateOf, 0);
    EXPECT_EQ(upgraded->Receive({.Message = Message(key, QcInboxState::Held), .Runs = {}, .Moves = {}}).DuplicateOf, longer.Id);
    EXPECT_TRUE(upgraded->Verify().Holds());
}

TEST_P(InboxTest, aBatchTheStoreRefusesLeavesNeitherTheMessageNorAnyOfItsRuns)
{
    QcNewRun noTarget = Run("cobas-1 2");
    noTarget.Results.push_back({"3", 20});
    // The good run comes first in the batch, so a store that wrote run by run without undoing
    // would leave it behind.
    EXPECT_EQ(KindOf([&] { FStore->Receive({.Message = Message("MSG-1"), .Runs = {Run("cobas-1 1"), noTarget}, .Moves = {}}); }),
              DatabaseErrorKind::Refused);
    EXPECT_EQ(States(), "");
    EXPECT_EQ(RunCount(), 0u);
    // Sent again, it is no duplicate: the first was never stored.
    EXPECT_EQ(FStore->Receive({.Message = Message("MSG-1"), .Runs = {Run("cobas-1 1")}, .Moves = {}}).DuplicateOf, 0);
    EXPECT_EQ(RunCount(), 1u);
}

TEST_P(InboxTest, aHeldMessageMovesOnOnceWithTheRunsItMakes)
{
    const QcInboxStored held =
        FStore->Receive({.Message = Message("MSG-1", QcInboxState::Held, "control QC-X is not mapped to a lot and level"), .Runs = {}, .Moves = {}});
    // Asserted, not expected, because front() on an empty inbox is undefined.
    ASSERT_EQ(FStore->Inbox(QcInboxState::Held).size(), 1u);
    EXPECT_EQ(FStore->Inbox(QcInboxState::Held).front().Reason, "control QC-X is not mapped to a lot and level");
    // A move names the message, the state it must still be in and the state it goes to. The
    // expected state is what lets only one of two programs win.
    const QcInboxBatch retry{.Message = std::nullopt, .Runs = {Run("cobas-1 1")}, .Moves = {{held.Id, QcInboxState::Held, QcInboxState::Posted}}};
    FStore->Receive(retry);
    EXPECT_EQ(States(), std::to_string(held.Id) + ":posted");
    // The reason told why the message was held, so it is cleared with the move.
    EXPECT_EQ(FStore->Inbox(QcInboxState::Posted).front().Reason, "");
    // A second program that retried it at the same time is refused, and stores nothing.
    QcInboxBatch late = retry;
    // A new run name, so that the refusal can come only from the move and not from a run stored
    // twice.
    late.Runs = {Run("cobas-1 2")};
    std::string message;
    EXPECT_EQ(KindOf([&] { FStore->Receive(late); }, &message), DatabaseErrorKind::Conflict);
    EXPECT_NE(message.find("is no longer held"), std::string::npos) << message;
    EXPECT_EQ(RunCount(), 1u);
}

TEST_P(InboxTest, inboxRowsAndMappingsAreKeptAsTheyCameAndEveryChangeIsAudited)
{
    FStore->MapTest({"*", "GLU", "Glucose"});
    FStore->MapControl({"QC-N", "L1", "1"});
    FStore->MapControl({"QC-N", "L1", "2"});
    FStore->MapControl({"QC-N", "L1", "2"}); // the same again changes nothing
    // Control QC-N has one mapping: the second call replaced level 1 with level 2 and added no row
    // beside it.
    EXPECT_EQ(FStore->Mappings(), (QcMappings{{{"*", "GLU", "Glucose"}}, {{"QC-N", "L1", "2"}}}));
    const QcInboxStored open = FStore->Receive({.Message = Message("MSG-1", QcInboxState::Open), .Runs = {}, .Moves = {}});
    const std::string row = "WHERE id = " + std::to_string(open.Id);
    const struct {
        const char* Case;
        std::string Sql;
        const char* Says;
    } cases[] = {
        {"its text changed", "UPDATE inbox SET text = 'MSH|forged' " + row, "kept as it came"},
        {"its key taken away", "UPDATE inbox SET message_key = NULL " + row, "kept as it came"},
        {"an open message held again", "UPDATE inbox SET state = 'held' " + row, "kept as it came"},
        {"deleted", "DELETE FROM inbox", "DELETE is refused"},
        {"a mapping deleted", "DELETE FROM control_map", "DELETE is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const std::string refusal = Refusal(c.Sql);
        // Another program cannot even write what is audited in a file: it lacks the store's chain.
        const bool unchained = GetParam() == Engine::Sqlite && refusal.find("no such function: westgard_chain") != std::string::npos;
        EXPECT_TRUE(refusal.find(c.Says) != std::string::npos || unchained) << refusal;
    }
    // None of the refused statements left a trace, not even the DELETE without a WHERE.
    EXPECT_EQ(States(), std::to_string(open.Id) + ":open");
    std::string audit;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Table == "test_map" || entry.Table == "control_map" || entry.Table == "inbox")
            audit += entry.Done + " " + entry.What + ": " + entry.Analyte + "|" + entry.Lot + "|" + entry.Level + "|" + entry.Reason + "\n";
    // Four entries for five calls: mapping QC-N to level 2 again wrote none, and neither did the
    // refused statements.
    EXPECT_EQ(audit, "added test mapping: Glucose|||test GLU of * mapped to Glucose\n"
                     "added control mapping: |L1|1|control QC-N mapped to lot L1 level 1\n"
                     "changed control mapping: |L1|2|control QC-N mapped to lot L1 level 2\n"
                     "added inbox message: |||message received\n");
}

TEST_P(InboxTest, aMessageMovingOnIsAuditedWithWhatMovedItAndItsRowIsNeverTakenAway)
{
    const QcInboxStored held =
        FStore->Receive({.Message = Message("MSG-1", QcInboxState::Held, "control QC-X is not mapped to a lot and level"), .Runs = {}, .Moves = {}});
    // No new message here, only a run and the move of the held one, so the inbox keeps a single
    // row with two audit entries.
    FStore->Receive({.Message = std::nullopt, .Runs = {Run("")}, .Moves = {{held.Id, QcInboxState::Held, QcInboxState::Posted}}});
    std::vector<std::string> audit;
    for (const QcAuditEntry& entry : FStore->Audit())
        if (entry.Table == "inbox")
            audit.push_back(entry.Done + " " + entry.What + ": " + entry.Reason);
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[0], "added inbox message: message received");
    // A search from the end limited to position 0 finds the text only at the very start.
    EXPECT_EQ(audit[1].rfind("changed inbox message: ", 0), 0u) << audit[1];
    EXPECT_NE(audit[1].find("held message retried"), std::string::npos) << audit[1];
    EXPECT_NE(Refusal("DELETE FROM inbox WHERE id = " + std::to_string(held.Id)), "");
    EXPECT_NE(Refusal("UPDATE inbox SET state = 'held' WHERE id = " + std::to_string(held.Id)), "") << "a posted message never moves back";
    EXPECT_EQ(States(), std::to_string(held.Id) + ":posted");
    EXPECT_TRUE(FStore->Verify().Holds());
}

INSTANTIATE_TEST_SUITE_P(Engines, InboxTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

} // namespace
