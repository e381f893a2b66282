// The libpq wrappers against a real server: parameters, COPY, error kinds,
// and a session that the server drops.
#include "PgTestDatabase.h"
#include "postgres/PgConnection.h"
#include "postgres/PgError.h"
#include "../PgClient_p.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

class PgConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WESTGARD_REQUIRE_POSTGRES();
        FDatabase = std::make_unique<PgTestDatabase>();
        FConnection = std::make_unique<PgConnection>(FDatabase->ConnInfo());
        FConnection->Exec("CREATE TABLE t (id integer PRIMARY KEY, name text)");
    }
    std::string Names()
    {
        const PgResult rows = FConnection->Exec("SELECT coalesce(name, 'NULL') FROM t ORDER BY id");
        std::string names;
        for (int row = 0; row < rows.Rows(); ++row) {
            if (row)
                names += '|';
            names += rows.Text(row, 0);
        }
        return names;
    }
    DatabaseErrorKind KindOf(const std::function<void()>& Action)
    {
        try {
            Action();
        } catch (const EDatabaseError& error) {
            return error.Kind();
        }
        ADD_FAILURE() << "no error";
        return DatabaseErrorKind::Other;
    }
    // Ends this test's sessions from outside, as a server restart would.
    void TerminateSessions()
    {
        FDatabase->Admin().Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
                                {FDatabase->Name()});
    }

    std::unique_ptr<PgTestDatabase> FDatabase;
    std::unique_ptr<PgConnection> FConnection;
};

TEST_F(PgConnectionTest, valuesTravelAsParametersNeverAsSql)
{
    const std::string hostile = "x'); DROP TABLE t; --";
    FConnection->Exec("INSERT INTO t VALUES ($1, $2), ($3, $4)", {"1", hostile, "2", std::nullopt});
    EXPECT_EQ(Names(), hostile + "|NULL");
}

TEST_F(PgConnectionTest, copyStoresEveryCharacterAndAnAbandonedCopyNothing)
{
    {
        PgCopyIn copy = FConnection->CopyIn("COPY t (id, name) FROM STDIN");
        copy.Field(std::int64_t{1});
        copy.Field("tab\there, line\nend, back\\slash\r");
        copy.EndRow();
        copy.Field(std::int64_t{2});
        copy.Null();
        copy.EndRow();
        EXPECT_EQ(copy.Finish(), 2);
    }
    EXPECT_EQ(Names(), "tab\there, line\nend, back\\slash\r|NULL");
    {
        PgCopyIn copy = FConnection->CopyIn("COPY t (id, name) FROM STDIN");
        copy.Field(std::int64_t{3});
        copy.Field("lost");
        copy.EndRow();
    }
    EXPECT_EQ(Names(), "tab\there, line\nend, back\\slash\r|NULL") << "the abandoned copy stored nothing";
    EXPECT_EQ(FConnection->Exec("SELECT 1").Int(0, 0), 1) << "the session is usable after it";
}

TEST_F(PgConnectionTest, failuresCarryTheirKind)
{
    FConnection->Exec("INSERT INTO t VALUES (1, 'a')");
    EXPECT_EQ(KindOf([&] { FConnection->Exec("INSERT INTO t VALUES (1, 'b')"); }), DatabaseErrorKind::Constraint);
    EXPECT_EQ(KindOf([&] { FConnection->Exec("SELECT * FROM missing"); }), DatabaseErrorKind::NotFound);
    FConnection->Exec("CREATE ROLE westgard_test_nobody");
    EXPECT_EQ(KindOf([&] {
                  FConnection->Exec("SET ROLE westgard_test_nobody");
                  FConnection->Exec("SELECT * FROM t");
              }),
              DatabaseErrorKind::Denied);
    FConnection->Exec("RESET ROLE");
    FConnection->Exec("DROP ROLE westgard_test_nobody");
    EXPECT_EQ(KindOf([&] { PgConnection(std::string(PgTestDatabase::Server()) + " dbname=no_such_database"); }),
              DatabaseErrorKind::Connection);
}

TEST_F(PgConnectionTest, aPasswordInTheConnectionStringIsRefusedAndNeverRepeated)
{
    for (const std::string& text : {std::string(PgTestDatabase::Server()) + " password=s3cret",
                                   std::string("postgresql://user:s3cret@localhost/qc")}) {
        SCOPED_TRACE(text);
        try {
            PgConnection connection(text);
            ADD_FAILURE() << "connected";
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Kind(), DatabaseErrorKind::Refused);
            EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("PGPASSWORD"), std::string::npos) << error.what();
        }
    }
}

TEST_F(PgConnectionTest, aLostSessionFailsTheTransactionThenReconnectsAndListensAgain)
{
    FConnection->Listen("westgard_test");
    FConnection->Begin();
    FConnection->Exec("INSERT INTO t VALUES (1, 'half')");
    TerminateSessions();
    EXPECT_EQ(KindOf([&] { FConnection->Exec("INSERT INTO t VALUES (2, 'half')"); }), DatabaseErrorKind::Connection);
    EXPECT_EQ(KindOf([&] { FConnection->Exec("INSERT INTO t VALUES (3, 'half')"); }), DatabaseErrorKind::Connection)
        << "no statement runs outside the lost transaction";
    FConnection->Rollback();

    EXPECT_EQ(Names(), "") << "the next call reconnected and nothing of the transaction is stored";
    PgConnection other(FDatabase->ConnInfo());
    other.Exec("SELECT pg_notify('westgard_test', 'run 7')");
    pollfd watch{FConnection->Socket(), POLLIN, 0};
    ASSERT_EQ(::poll(&watch, 1, 10000), 1);
    const std::vector<PgNotification> received = FConnection->TakeNotifications();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Payload, "run 7");
    EXPECT_FALSE(received[0].Own);
}

TEST_F(PgConnectionTest, aCommandOutsideATransactionFailsOnceAndTheNextReconnects)
{
    TerminateSessions();
    EXPECT_EQ(KindOf([&] { FConnection->Exec("INSERT INTO t VALUES (1, 'a')"); }), DatabaseErrorKind::Connection);
    FConnection->Exec("INSERT INTO t VALUES (2, 'b')");
    EXPECT_EQ(Names(), "b") << "the failed command was not retried";
}

// The client library is loaded for the first server; a missing one is one
// line naming it, of kind Connection, and nothing is loaded in its place.
TEST(PgClientTest, aMissingClientLibraryIsOneLineNamingIt)
{
    try {
        const PgClient missing("libpq-missing.so.5");
        FAIL() << "a missing library was loaded";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Kind(), DatabaseErrorKind::Connection);
        EXPECT_NE(e.Message().find("PostgreSQL client library libpq-missing.so.5"), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().find('\n'), std::string::npos) << e.Message();
    }
    const PgClient& client = Pq();
    EXPECT_NE(client.PQconnectdbParams, nullptr);
    EXPECT_EQ(&Pq(), &client) << "loaded once";
}

TEST(PgConnectionStringTest, tellsAServerFromAFile)
{
    const struct {
        const char* Text;
        bool Server;
    } cases[] = {
        {"postgresql://lab-db/qc", true}, {"postgres://lab-db/qc", true}, {"host=/tmp dbname=qc", true}, {" dbname = qc", true},
        {"/var/lib/qc/store.db", false},  {"store.db", false},            {"./dbname=qc", false},        {"C:\\qc\\store.db", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IsPostgresConnectionString(c.Text), c.Server);
    }
}

} // namespace
