#include "RulesFixture.h"
#include "SqlFile.h"

#include "data/DataLink.h"

#include <gtest/gtest.h>

#include <memory>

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
    table.Open();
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

TEST_F(RulesComponentTest, NullAndEmptyDataSetsAreJudgedAsZero)
{
    OpenWithValues({});
    EXPECT_EQ(Check(), "1,2");
    EXPECT_EQ(rules.CheckedValue(), 0);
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
