// The store file the bench window's tests start from, in a temporary folder:
// glucose in mmol/L shown with one decimal, control lot L100 with levels 1 and
// 2 (targets 5.0 ± 0.2 and 15.0 ± 0.5), instrument A1. Its maker, ben, an
// admin, stands for the other benches: the runs and decisions he adds come
// through a connection of his own, as another bench's would.
#pragma once

#include "LabStore.h"
#include "SqlFile.h"
#include "StoreFixture.h"
#include "StoreTimeText.h"
#include "TempDir.h"

#include "store/QcStore.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BenchStore {
public:
    BenchStore() : Location(Dir / "qc.db")
    {
        QcStoreOptions options;
        options.User = "ben";
        Ben = QcStore::Open(Location, options);
        Ben->SetAnalyte("Glucose", "mmol/L", 1);
        SetTargets("Glucose", "L100", {{"1", 5.0, 0.2}, {"2", 15.0, 0.5}});
        AddInstrument("A1");
    }

    // The store as the window opens it, as User (a bench unless given a role).
    std::unique_ptr<LabStore> Open(const std::string& User = "anna")
    {
        QcStoreOptions options;
        options.User = User;
        options.IfMissing = QcStoreMissing::Refuse;
        return std::make_unique<LabStore>(QcStore::Open(Location, options), Location);
    }
    // Gives User a role (audited as ben's doing).
    void GiveRole(const std::string& User, QcRole Role) { Ben->SetUserRole(User, Role); }
    // A connection of User's own, opened on first use: another bench deciding, a supervisor overriding.
    QcStore& As(const std::string& User)
    {
        if (User == "ben")
            return *Ben;
        std::unique_ptr<QcStore>& store = Others[User];
        if (!store) {
            QcStoreOptions options;
            options.User = User;
            store = QcStore::Open(Location, options);
        }
        return *store;
    }

    // Fixed targets of Analyte for each level of Lot, from the beginning for a new lot's level.
    void SetTargets(const std::string& Analyte, const std::string& Lot, const std::vector<std::tuple<std::string, double, double>>& Levels)
    {
        SetFixedTargets(*Ben, Analyte, Lot, Levels);
    }
    // An instrument the lab set up before it ran anything on it.
    void AddInstrument(const std::string& Name) { runSql(Location, "INSERT INTO instrument (name) VALUES ('" + Name + "')"); }

    // Stores a run of Operator's (by ben's connection) at Time on instrument A1, named "run N" in the order added.
    QcRunRecord AddRun(std::chrono::sys_seconds Time, const std::vector<QcEnteredResult>& Values, const std::string& Operator = "ben",
                       const std::string& Lot = "L100", const std::string& Analyte = "Glucose", const std::string& Instrument = "A1")
    {
        QcNewRun run;
        run.Analyte = Analyte;
        run.Instrument = Instrument;
        run.Lot = Lot;
        run.Name = "run " + std::to_string(++FAdded);
        run.Time = StoreTimeText(Time);
        run.Results = Values;
        run.Operator = Operator == "ben" ? std::string() : Operator;
        return Ben->PostRun(run);
    }
    // Records a decision on Run by User's connection.
    void Decide(const QcRunRecord& Run, DispositionKind Kind, const std::string& Reason, const std::string& Action = {},
                const std::string& User = "ben")
    {
        QcDecision decision;
        decision.Analyte = Run.Analyte;
        decision.Run = Run.Name;
        decision.Kind = Kind;
        decision.Reason = Reason;
        decision.Action = Action;
        As(User).Decide(decision);
    }

    // The analyte's runs on A1 with their details, oldest first.
    std::vector<QcRunRecord> Runs(const std::string& Analyte = "Glucose")
    {
        QcRunQuery query;
        query.Analyte = Analyte;
        query.Instrument = "A1";
        query.Depth = QcRunDepth::Details;
        return Ben->Runs(query);
    }

    TempDir Dir;
    std::string Location;
    std::unique_ptr<QcStore> Ben;
    std::map<std::string, std::unique_ptr<QcStore>> Others;

private:
    int FAdded = 0;
};
