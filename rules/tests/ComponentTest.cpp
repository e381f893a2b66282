#include "RulesFixture.h"
#include "SqlFile.h"

#include "data/DataLink.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

class RulesComponentTest : public ::testing::Test, public RulesFixture {
protected:
    // Replaces rule n's evaluator with one that counts its calls and fails when told to.
    void CountRule(int n, bool enabled, bool fails)
    {
        rules.SetRule(n, enabled, [this, fails](Extended, Extended, Extended) {
            ++calls;
            return fails;
        });
    }
    int calls = 0;
};

// Records what a second control on the same data source saw during a check.
class SpyLink : public TDataLink {
public:
    std::string events;

protected:
    void DataSetChanged() override { events += events.empty() ? "refresh" : ",refresh"; }
    void DataSetScrolled(int) override { events += events.empty() ? "scroll" : ",scroll"; }
};

// Creates a table whose "Value" column has the given field type.
void createWithValueType(TTable& table, TFieldType type)
{
    table.FieldDefs().Clear();
    table.FieldDefs().Add("Item", ftInteger, 0, true);
    table.FieldDefs().Add("Value", type, type == ftString ? 10 : 0, false);
    table.IndexDefs().Clear();
    table.IndexDefs().Add("", "Item", ixPrimary | ixUnique);
    table.CreateTable();
}

} // namespace

TEST(RulesDefaults, NewComponentHasAllRulesEnabledAndEmptySettings)
{
    TDBWestGardRules rules(nullptr);
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(rules.Rule(n).Enabled) << n;
        EXPECT_EQ(rules.Rule(n).Number, n);
        EXPECT_TRUE(rules.Rule(n).Proc);
    }
    EXPECT_EQ(rules.RunSize(), 20);
    EXPECT_FALSE(rules.AutoCheck());
    EXPECT_EQ(rules.MeanValue(), 0);
    EXPECT_EQ(rules.StandardDeviation(), 0);
    EXPECT_EQ(rules.CheckedValue(), 0);
    EXPECT_EQ(rules.DataField(), "");
    EXPECT_EQ(rules.DataSource(), nullptr);
    EXPECT_FALSE(rules.OnRuleFailed());
}

TEST(RulesDefaults, OwnerDestroysTheComponent)
{
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* rules = new TDBWestGardRules(owner.get());
    EXPECT_EQ(owner->Components(0), rules);
    owner.reset();
}

TEST_F(RulesComponentTest, NotReadyWithoutAnOpenDataSet)
{
    CountRule(1, true, true);
    OpenWithValues({145});
    table.Close();
    EXPECT_EQ(Check(), "not ready") << "closed dataset";
    source.SetDataSet(nullptr);
    EXPECT_EQ(Check(), "not ready") << "data source without a dataset";
    rules.SetDataSource(nullptr);
    EXPECT_EQ(Check(), "not ready") << "no data source";
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(table.DisableCount(), 0);
}

TEST_F(RulesComponentTest, ReportsEachFailedRuleOnceInAscendingOrder)
{
    OpenWithValues({145, 145});
    table.Last();
    EXPECT_EQ(Check(), "1,3") << "the handler also checks Sender and RecordNo";
    EXPECT_EQ(rules.CheckedValue(), 145);
}

TEST_F(RulesComponentTest, ChecksEvenWithoutHandlerOrEnabledRules)
{
    OpenWithValues({145});
    rules.SetOnRuleFailed(nullptr);
    EXPECT_TRUE(rules.CheckRules());
    for (int n = 1; n <= 6; ++n)
        CountRule(n, false, true);
    EXPECT_EQ(Check(), "none");
    EXPECT_EQ(calls, 0) << "a disabled rule's evaluator is not called";
}

TEST_F(RulesComponentTest, SetRuleIgnoresIndicesOutsideTheTable)
{
    for (int index : {0, -1, 7, 100})
        CountRule(index, true, true);
    OpenWithValues({140});
    EXPECT_EQ(Check(), "none");
    EXPECT_EQ(calls, 0);
}

TEST_F(RulesComponentTest, RefusesFieldsThatAreNotFloatWhenTheDataSetOpens)
{
    for (TFieldType type : {ftInteger, ftString, ftCurrency, ftDateTime}) {
        SCOPED_TRACE(FieldTypeName(type));
        createWithValueType(table, type);
        try {
            table.Open();
            ADD_FAILURE() << "the open should be refused";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Wrong field type");
        }
        EXPECT_FALSE(table.Active());
    }
    createWithValueType(table, ftFloat);
    EXPECT_NO_THROW(table.Open());
    EXPECT_NO_THROW(table.Close()) << "closing never checks the type";
    rules.SetDataField("");
    createWithValueType(table, ftInteger);
    EXPECT_NO_THROW(table.Open()) << "an empty DataField is not checked";
}

TEST_F(RulesComponentTest, ChangingTheFieldOnAnOpenDataSetIsNotChecked)
{
    OpenWithValues({141, 145});
    table.Last();
    EXPECT_NO_THROW(rules.SetDataField("Item"));
    EXPECT_EQ(Check(), "1,2,3") << "Items 1 and 2 judged as floats";
    EXPECT_EQ(rules.CheckedValue(), 2);
}

TEST_F(RulesComponentTest, MissingOrEmptyFieldFailsWithFieldNotFound)
{
    rules.SetDataField("Missing");
    CreateItemValueTable();
    EXPECT_THROW(table.Open(), EDatabaseError);
    rules.SetDataField("");
    OpenWithValues({140});
    CountRule(1, true, true);
    try {
        rules.CheckRules();
        FAIL() << "the empty name is looked up";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field '' not found");
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(table.DisableCount(), 0);
}

TEST_F(RulesComponentTest, RaisingHandlerEndsTheCheckAndLiftsTheSuspension)
{
    OpenWithValues({145, 145, 145, 145, 145});
    table.Last();
    CountRule(4, true, false);
    rules.SetOnRuleFailed([](TObject*, int ruleNo, int) {
        if (ruleNo == 3)
            throw Exception("stop at 3");
    });
    EXPECT_THROW(rules.CheckRules(), Exception);
    EXPECT_EQ(calls, 0) << "rules after the failing handler are not evaluated";
    EXPECT_EQ(table.DisableCount(), 0);
    EXPECT_EQ(table.RecNo(), 5);
}

TEST_F(RulesComponentTest, AStoredValueThatIsNoNumberStopsTheCheckAndItComesBackToTheJudgedRecord)
{
    const struct {
        const char* name;
        int record;            // the record whose Value another program made text
        const char* stored;    // as SQL writes it
        const char* reported;  // the rules reported before the error
        const char* seen;      // what a grid on the same source saw
        const char* message;
    } cases[] = {
        {"judged value", 12, "'abc'", "", "", "Field 'Value' of record 12 holds 'abc', which is not a number"},
        {"judged number with text", 12, "'150abc'", "", "",
         "Field 'Value' of record 12 holds '150abc', which is not a number"},
        {"previous value", 11, "'abc'", "1", "refresh", "Field 'Value' of record 11 holds 'abc', which is not a number"},
        {"earlier blob", 3, "x'00'", "1,3", "refresh", "Field 'Value' of record 3 holds 'X'00'', which is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWithValues(std::vector<std::optional<double>>(12, 145.0));
        table.Close();
        runSql(table.FileName(), std::string("UPDATE Control SET Value = ") + c.stored + " WHERE Item = "
                                     + std::to_string(c.record));
        table.Open();
        SpyLink grid;
        grid.SetDataSource(&source);
        table.Last();
        grid.events.clear();
        failed.clear();
        try {
            rules.CheckRules();
            ADD_FAILURE() << "the check should fail";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(failed, c.reported);
        EXPECT_EQ(table.RecNo(), 12) << "back on the judged record";
        EXPECT_EQ(table.DisableCount(), 0);
        EXPECT_EQ(grid.events, c.seen);
        table.Close();
    }
}

TEST_F(RulesComponentTest, CheckLeavesTheCursorAndShowsLinkedControlsOneRefresh)
{
    OpenWithValues({135, 141, 141, 141, 145, 141, 141});
    SpyLink grid;
    grid.SetDataSource(&source);
    table.SetRecNo(5);
    grid.events.clear();
    EXPECT_EQ(Check(), "1,4");
    EXPECT_EQ(table.RecNo(), 5);
    EXPECT_FALSE(table.Bof());
    EXPECT_EQ(grid.events, "refresh");
}

TEST_F(RulesComponentTest, FirstRecordHasNoHistoryWhicheverWayTheCursorGotThere)
{
    OpenWithValues({145, 145});
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(Check(), "1") << "just opened";
    table.Next();
    table.Prior();
    EXPECT_FALSE(table.Bof());
    EXPECT_EQ(Check(), "1") << "moved back to the first record";
    EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(RulesComponentTest, PreviousValueReadsTheFirstRecordAtExactlyItsDistance)
{
    OpenWithValues({131, 132, 133});
    table.Last();
    Extended value = -1;
    EXPECT_FALSE(rules.GetPreviousValue(value, 2));
    EXPECT_EQ(value, 131);
    value = -1;
    EXPECT_TRUE(rules.GetPreviousValue(value, 3));
    EXPECT_EQ(value, -1) << "left as it was";
    EXPECT_EQ(table.RecNo(), 3);
}

TEST_F(RulesComponentTest, ANullValueIsJudgedAsZero)
{
    OpenWithValues({std::nullopt});
    EXPECT_EQ(Check(), "1,2");
    EXPECT_EQ(rules.CheckedValue(), 0);
}

TEST_F(RulesComponentTest, ADataSetWithoutRecordsIsNotReady)
{
    OpenWithValues({145});
    ASSERT_EQ(Check(), "1");
    table.Close();
    OpenWithValues({});
    CountRule(1, true, true);
    SpyLink grid;
    grid.SetDataSource(&source);
    EXPECT_EQ(Check(), "not ready");
    EXPECT_EQ(calls, 0) << "nothing is judged";
    EXPECT_EQ(rules.CheckedValue(), 145) << "nothing is read";
    EXPECT_EQ(table.DisableCount(), 0);
    EXPECT_EQ(grid.events, "") << "nothing is suspended or refreshed";
}

TEST_F(RulesComponentTest, AutoCheckStartsNoCheckOnRecordMoves)
{
    rules.SetAutoCheck(true);
    OpenWithValues({145, 145, 145});
    table.Next();
    table.Last();
    EXPECT_EQ(failed, "");
}

TEST_F(RulesComponentTest, HandlerChangesApplyToTheRulesThatFollow)
{
    OpenWithValues({147});
    rules.SetOnRuleFailed([this](TObject*, int ruleNo, int) {
        failed += std::to_string(ruleNo) + ",";
        rules.SetStandardDeviation(10);
    });
    EXPECT_TRUE(rules.CheckRules());
    EXPECT_EQ(failed, "1,") << "rule 2 already sees the wider limits";
}

TEST_F(RulesComponentTest, DestroyingTheComponentOrItsSourceWhileOpenIsQuiet)
{
    OpenWithValues({145});
    auto own = std::make_unique<TDBWestGardRules>(nullptr);
    bool called = false;
    own->SetOnRuleFailed([&](TObject*, int, int) { called = true; });
    own->SetDataField("Value");
    own->SetDataSource(&source);
    own.reset();
    EXPECT_FALSE(called);

    auto ownSource = std::make_unique<TDataSource>(nullptr);
    ownSource->SetDataSet(&table);
    rules.SetDataSource(ownSource.get());
    ownSource.reset();
    EXPECT_EQ(rules.DataSource(), nullptr);
    EXPECT_EQ(Check(), "not ready");
}

TEST_F(RulesComponentTest, DoRuleFailedCallsTheHandlerOnlyWhenAssigned)
{
    rules.DoRuleFailed(&rules, 4, 0);
    EXPECT_EQ(failed, "4");
    rules.SetOnRuleFailed(nullptr);
    EXPECT_NO_THROW(rules.DoRuleFailed(&rules, 5, 0));
}

TEST_F(RulesComponentTest, AHandlerMayClearOrReplaceItselfWhileItRuns)
{
    OpenWithValues({145, 145});
    table.Last();
    const std::string tag(64, 'x'); // held by the handler; freed with it if it ran in place
    std::string seen;
    rules.SetOnRuleFailed([this, tag, &seen](TObject*, int ruleNo, int) {
        rules.SetOnRuleFailed(nullptr);
        seen += std::to_string(ruleNo) + tag.substr(0, 1);
    });
    EXPECT_TRUE(rules.CheckRules());
    EXPECT_EQ(seen, "1x") << "reported once, then cleared";

    rules.SetOnRuleFailed([this, tag, &seen](TObject*, int ruleNo, int) {
        rules.SetOnRuleFailed([&seen](TObject*, int next, int) { seen += "," + std::to_string(next); });
        seen += std::to_string(ruleNo) + tag.substr(0, 1);
    });
    seen.clear();
    EXPECT_TRUE(rules.CheckRules());
    EXPECT_EQ(seen, "1x,3") << "the replacement reports the rules that follow";
}

TEST_F(RulesComponentTest, AnEvaluatorMayReplaceItsOwnRuleWhileItRuns)
{
    OpenWithValues({140});
    const std::string tag(64, 'y');
    std::string seen;
    rules.SetRule(2, true, [this, tag, &seen](Extended, Extended, Extended) {
        rules.SetRule(2, false, nullptr);
        seen += tag.substr(0, 1);
        return true;
    });
    EXPECT_EQ(Check(), "2");
    EXPECT_EQ(seen, "y");
    EXPECT_FALSE(rules.Rule(2).Enabled);
}

TEST_F(RulesComponentTest, WithoutAnOpenDataSetEvaluatorsFindNoEarlierRecord)
{
    // CheckedValue is 0, beyond every limit of mean 140: rules 4 to 6 go looking for history.
    const std::pair<const char*, std::function<void()>> bindings[] = {
        {"closed dataset", [] {}},
        {"data source without dataset", [this] { source.SetDataSet(nullptr); }},
        {"no data source", [this] { rules.SetDataSource(nullptr); }},
    };
    for (const auto& [name, bind] : bindings) {
        SCOPED_TRACE(name);
        bind();
        Extended value = -1;
        EXPECT_TRUE(rules.GetPreviousValue(value, 1));
        EXPECT_EQ(value, -1);
        EXPECT_TRUE(rules.Rule12s(145, 140, 2));
        EXPECT_TRUE(rules.Rule13s(147, 140, 2));
        EXPECT_FALSE(rules.Rule22s(145, 140, 2));
        EXPECT_FALSE(rules.RuleR4s(0, 140, 2));
        EXPECT_FALSE(rules.Rule41s(0, 140, 2));
        EXPECT_FALSE(rules.Rule10x(0, 140, 2));
    }
}

TEST_F(RulesComponentTest, SettingTheDataSourceToAnOpenDataSetChecksTheFieldType)
{
    createWithValueType(table, ftInteger);
    rules.SetDataSource(nullptr);
    table.Open();
    try {
        rules.SetDataSource(&source);
        ADD_FAILURE() << "an integer field must be refused";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Wrong field type");
    }

    // Moving from one open dataset to another checks the new one too.
    TempDir otherDir;
    TTable floats(nullptr);
    floats.SetTableName(otherDir / "Floats");
    createWithValueType(floats, ftFloat);
    floats.Open();
    TDataSource floatSource(nullptr);
    floatSource.SetDataSet(&floats);
    rules.SetDataSource(&floatSource);
    EXPECT_THROW(rules.SetDataSource(&source), EDatabaseError) << "from one open data source to another";
    rules.SetDataSource(&floatSource);
    EXPECT_THROW(floatSource.SetDataSet(&table), EDatabaseError) << "the data source changes its open dataset";
}

TEST_F(RulesComponentTest, APlatformErrorInsideAnEvaluatorLiftsTheSuspension)
{
    OpenWithValues({145, 145, 145});
    SpyLink grid;
    grid.SetDataSource(&source);
    table.Last();
    // A pending edit that cannot be posted: rule 3's first move posts it and fails.
    table.Edit();
    table.FieldByName("Item").SetAsInteger(1);
    grid.events.clear();
    try {
        rules.CheckRules();
        ADD_FAILURE() << "the post should fail";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY) << e.Message();
    }
    EXPECT_EQ(failed, "1") << "rule 1 was reported before rule 3 moved the cursor";
    EXPECT_EQ(table.DisableCount(), 0);
    EXPECT_EQ(grid.events, "refresh") << "the controls are shown the data again once";
    EXPECT_EQ(table.State(), dsEdit) << "the failed post keeps the edit";
}
