// The fixtures of the suites over a store (the store's, the lab's, the planner's): a store on
// either engine for one test, the suite over both, and the kind of a store error.
#pragma once

#include "PgTestDatabase.h"
#include "TempDir.h"
#include "store/QcStore.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// Fixed targets (level, mean, SD) of Analyte for each level of Lot, from the beginning for a new lot's level.
inline void SetFixedTargets(QcStore& Store, const std::string& Analyte, const std::string& Lot,
                            const std::vector<std::tuple<std::string, double, double>>& Levels)
{
    for (const auto& [level, mean, sd] : Levels) {
        QcTargetRequest request;
        request.Analyte = Analyte;
        request.Lot = Lot;
        request.Level = level;
        request.Mean = mean;
        request.Sd = sd;
        Store.SetTarget(request);
    }
}

enum class Engine { Sqlite, Postgres };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& Info)
{
    return Info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// A store on one engine for one test: an SQLite file in a temporary folder,
// or a fresh database on the suite's PostgreSQL cluster (which must be
// running: WESTGARD_REQUIRE_POSTGRES skips a test without one). The store,
// lab and plan suites share it.
class StoreFixture {
public:
    StoreFixture() = default; // opened later, with Open
    explicit StoreFixture(Engine Which) { Open(Which); }

    void Open(Engine Which)
    {
        if (Which == Engine::Postgres) {
            FDatabase = std::make_unique<PgTestDatabase>();
            FLocation = FDatabase->ConnInfo();
        } else {
            FLocation = FDir / "qc.db";
        }
        FStore = QcStore::Open(FLocation);
    }
    // Opens (or makes) the store at Location, which outlives the fixture: a server of the test's own.
    void OpenAt(const std::string& Location)
    {
        FLocation = Location;
        FStore = QcStore::Open(FLocation);
    }

    // Fixed targets for each level of a lot.
    void SetTargets(const std::string& Analyte, const std::string& Lot, const std::vector<std::tuple<std::string, double, double>>& Levels)
    {
        SetFixedTargets(*FStore, Analyte, Lot, Levels);
    }
    QcRunRecord Post(const std::string& Name, const std::string& Time, const std::vector<QcEnteredResult>& Results,
                     const std::string& Lot = "L1", const std::string& Analyte = "Glucose")
    {
        QcNewRun run;
        run.Analyte = Analyte;
        run.Lot = Lot;
        run.Name = Name;
        run.Time = Time;
        run.Results = Results;
        return FStore->PostRun(run);
    }

    TempDir FDir;
    std::unique_ptr<PgTestDatabase> FDatabase; // dropped after the store's session closed
    std::string FLocation;
    std::unique_ptr<QcStore> FStore;
};

// A bench and a supervisor of a fixture's store, with logins of their own:
// on a server, login roles on the suite's cluster that are members of
// westgard_bench and westgard_supervisor (dropped afterwards); in a file,
// users the store knows by name (the library names the user of a file;
// programs use the login). The fixture's own user made the store: its admin.
class StoreLogins {
public:
    StoreLogins() = default;
    StoreLogins(const StoreLogins&) = delete;
    StoreLogins& operator=(const StoreLogins&) = delete;
    ~StoreLogins()
    {
        if (FServer.empty())
            return;
        try {
            PgConnection admin(FServer);
            for (const auto& [role, login] : FLogins)
                admin.Exec("DROP ROLE IF EXISTS " + login);
        } catch (...) {
        }
    }

    void Make(StoreFixture& Store)
    {
        FLocation = Store.FLocation;
        const std::string suffix = std::to_string(::getpid()) + "_" + std::to_string(Counter()++);
        for (const QcRole role : {QcRole::Bench, QcRole::Supervisor}) {
            const std::string login = std::string(QcRoleName(role)) + "_" + suffix;
            FLogins[role] = login;
            if (Store.FDatabase) {
                FServer = PgTestDatabase::Server();
                Store.FDatabase->Admin().Exec("CREATE ROLE " + login + " LOGIN IN ROLE westgard_" + QcRoleName(role));
            } else if (role != QcRole::Bench) {
                Store.FStore->SetUserRole(login, role);
            }
        }
    }
    const std::string& Login(QcRole Role) const { return FLogins.at(Role); }
    bool Server() const { return !FServer.empty(); }
    // Where and how a program of Role opens the store.
    std::string Location(QcRole Role) const { return Server() ? FLocation + " user=" + Login(Role) : FLocation; }
    QcStoreOptions Options(QcRole Role) const
    {
        QcStoreOptions options;
        if (!Server())
            options.User = Login(Role);
        options.IfMissing = QcStoreMissing::Refuse;
        return options;
    }
    std::unique_ptr<QcStore> Open(QcRole Role) const { return QcStore::Open(Location(Role), Options(Role)); }

private:
    static int& Counter()
    {
        static int counter = 0;
        return counter;
    }
    std::string FLocation;
    std::string FServer;
    std::map<QcRole, std::string> FLogins;
};

// A test of the store on each engine (the PostgreSQL one skipped without a cluster).
class StoreTest : public ::testing::TestWithParam<Engine>, protected StoreFixture {
protected:
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres)
            WESTGARD_REQUIRE_POSTGRES();
        Open(GetParam());
    }

    // "name:verdict:rules" of every run of Analyte, joined by spaces.
    std::string Verdicts(const std::string& Analyte = "Glucose")
    {
        QcRunQuery query;
        query.Analyte = Analyte;
        std::string text;
        for (const QcRunRecord& run : FStore->Runs(query))
            text += (text.empty() ? "" : " ") + run.Name + ":" + std::string(RunVerdictName(run.Verdict)) + ":" + run.Failed.ToString();
        return text;
    }
};

// The kind of the EDatabaseError Action throws (a test failure when it throws none).
template <class Action>
DatabaseErrorKind KindOf(Action&& Do, std::string* Message = nullptr)
{
    try {
        Do();
    } catch (const EDatabaseError& error) {
        if (Message)
            *Message = error.what();
        return error.Kind();
    }
    ADD_FAILURE() << "no error";
    return DatabaseErrorKind::Other;
}

// A store on the suite's PostgreSQL cluster with a login of its own for each
// name a test gives, a member of the role beside it (dropped afterwards,
// with the database); As opens the store as one of them.
class ServerLoginsTest : public ::testing::Test {
protected:
    // Call after WESTGARD_REQUIRE_POSTGRES, as "bench" of westgard_bench, ...
    void MakeLogins(std::initializer_list<std::pair<const char*, const char*>> Logins)
    {
        FDatabase = std::make_unique<PgTestDatabase>();
        QcStore::Initialise(FDatabase->ConnInfo());
        const std::string suffix = FDatabase->Name().substr(std::string("westgard_test_").size());
        for (const auto& [login, role] : Logins) {
            const std::string name = std::string(login) + "_" + suffix;
            FDatabase->Admin().Exec("CREATE ROLE " + name + " LOGIN IN ROLE " + role);
            FLogins[login] = name;
        }
    }
    void TearDown() override
    {
        if (!FDatabase)
            return;
        FStores.clear();
        FDatabase.reset(); // drops the database and so its objects' grants
        PgConnection admin(PgTestDatabase::Server());
        for (const auto& [login, name] : FLogins)
            admin.Exec("DROP ROLE IF EXISTS " + name);
    }
    std::string ConnInfoOf(const std::string& Login) const { return FDatabase->ConnInfo() + " user=" + FLogins.at(Login); }
    QcStore& As(const std::string& Login)
    {
        auto& store = FStores[Login];
        if (!store)
            store = QcStore::Open(ConnInfoOf(Login));
        return *store;
    }

    std::unique_ptr<PgTestDatabase> FDatabase;
    std::map<std::string, std::string> FLogins;
    std::map<std::string, std::unique_ptr<QcStore>> FStores;
};
