#include "data/DataLink.h"
#include "data/DataSet.h"
#include "data/DataSource.h"

#include "TableFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Records what a link is told as one comma-separated string.
class SpyLink : public TDataLink {
public:
    std::string events;

protected:
    void ActiveChanged() override { Add(Active() ? "active" : "inactive"); }
    void EditingChanged() override { Add(Editing() ? "editing" : "browsing"); }
    void DataSetChanged() override { Add("refresh"); }
    void DataSetScrolled(int distance) override { Add("scroll" + std::to_string(distance)); }
    void RecordChanged(TField* field) override { Add(field ? "field " + field->FieldName() : "record"); }

private:
    void Add(const std::string& event) { events += (events.empty() ? "" : ",") + event; }
};

class DataLinkTest : public ::testing::Test, public TableFixture {
protected:
    void SetUp() override
    {
        OpenWithValues({1, 2, 3});
        table.Close();
        source.SetDataSet(&table);
    }
    TDataSource source{nullptr};
};

} // namespace

TEST_F(DataLinkTest, FollowsOpenMovesEditsAndClose)
{
    SpyLink link;
    link.SetDataSource(&source);
    table.Open();
    table.Next();
    table.MoveBy(5);
    table.Edit();
    table.FieldByName("Value").SetAsFloat(9);
    table.Post();
    table.Close();
    EXPECT_EQ(link.events, "active,scroll1,scroll1,editing,field Value,browsing,refresh,inactive");
}

TEST_F(DataLinkTest, DisabledControlsSeeNoMovesThenOneRefresh)
{
    SpyLink link;
    link.SetDataSource(&source);
    table.Open();
    link.events.clear();
    table.DisableControls();
    table.DisableControls();
    table.Next();
    table.Prior();
    table.EnableControls();
    table.Last();
    EXPECT_EQ(link.events, "") << "nothing passes while the count is above zero";
    table.EnableControls();
    table.EnableControls();
    EXPECT_EQ(link.events, "refresh");
    EXPECT_EQ(table.DisableCount(), 0);
}

TEST_F(DataLinkTest, ActiveOnlyWithAnEnabledSourceAndAnOpenDataSet)
{
    SpyLink link;
    link.SetDataSource(&source);
    EXPECT_FALSE(link.Active());
    table.Open();
    EXPECT_TRUE(link.Active());
    source.SetEnabled(false);
    EXPECT_FALSE(link.Active());
    source.SetEnabled(true);
    link.SetDataSource(nullptr);
    link.SetDataSource(&source);
    EXPECT_EQ(link.events, "active,inactive,active,inactive,active");
}

TEST_F(DataLinkTest, DestroyedLinkIsSilentAndDestroyedSourceDetachesLinks)
{
    auto link = std::make_unique<SpyLink>();
    auto other = std::make_unique<SpyLink>();
    auto ownSource = std::make_unique<TDataSource>(nullptr);
    ownSource->SetDataSet(&table);
    link->SetDataSource(ownSource.get());
    other->SetDataSource(ownSource.get());
    table.Open();
    link.reset();
    ownSource.reset();
    EXPECT_EQ(other->DataSource(), nullptr);
    EXPECT_EQ(other->events, "active,inactive");
    table.Close();
    EXPECT_EQ(other->events, "active,inactive");
}

TEST_F(DataLinkTest, DestroyedDataSetLeavesTheSourceEmpty)
{
    auto own = std::make_unique<TTable>(nullptr);
    own->SetTableName(table.TableName());
    source.SetDataSet(own.get());
    SpyLink link;
    link.SetDataSource(&source);
    own->Open();
    own.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(link.events, "active,inactive");
}

TEST_F(DataLinkTest, FieldLinkLooksUpItsFieldBeforeTellingOfActivation)
{
    TFieldDataLink link;
    std::string seen;
    link.OnActiveChange = [&](TObject* sender) {
        seen += sender == &link ? "self:" : "other:";
        seen += link.Field() ? link.Field()->FieldName() + ";" : "none;";
    };
    link.SetFieldName("Value");
    link.SetDataSource(&source);
    table.Open();
    link.SetFieldName("Item");
    EXPECT_EQ(link.Field()->FieldName(), "Item") << "a new name is looked up at once";
    EXPECT_THROW(link.SetFieldName("Missing"), EDatabaseError);
    EXPECT_EQ(link.FieldName(), "Missing");
    EXPECT_EQ(link.Field(), nullptr);
    table.Close();
    EXPECT_EQ(seen, "self:Value;self:none;") << "renaming the field tells nothing";
}

TEST_F(DataLinkTest, MovingToAnotherOpenDataSetPassesThroughInactive)
{
    TempDir otherDir;
    TTable other(nullptr);
    other.SetTableName(otherDir / "Other");
    other.FieldDefs().Add("Value", ftFloat, 0, false);
    other.CreateTable();
    other.Open();
    TDataSource otherSource(nullptr);
    otherSource.SetDataSet(&other);
    table.Open();

    TFieldDataLink link;
    link.SetFieldName("Value");
    link.SetDataSource(&source);
    std::string seen;
    link.OnActiveChange = [&](TObject*) {
        seen += link.Active() ? "active:" : "inactive:";
        seen += link.Field() && &link.Field()->DataSet() == link.DataSet() ? "own field;" : "no field;";
    };
    link.SetDataSource(&otherSource);
    EXPECT_EQ(seen, "inactive:no field;active:own field;") << "another data source";
    seen.clear();
    otherSource.SetDataSet(&table);
    EXPECT_EQ(seen, "inactive:no field;active:own field;") << "another dataset behind the same data source";
}

TEST_F(DataLinkTest, AFieldLinkHandlerMayClearItsOwnEventWhileItRuns)
{
    struct Case {
        const char* name;
        TNotifyEvent TFieldDataLink::*event;
        std::function<void(TTable&)> raise; // on the open table
    };
    const Case cases[] = {
        {"OnActiveChange", &TFieldDataLink::OnActiveChange, [](TTable& t) { t.Close(); }},
        {"OnDataChange", &TFieldDataLink::OnDataChange, [](TTable& t) { t.Next(); }},
        {"OnEditingChange", &TFieldDataLink::OnEditingChange, [](TTable& t) { t.Edit(); }},
        {"OnUpdateData", &TFieldDataLink::OnUpdateData,
         [](TTable& t) {
             t.Edit();
             t.FieldByName("Value").SetAsFloat(7);
             t.Post();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.Open();
        TFieldDataLink link;
        link.SetFieldName("Value");
        link.SetDataSource(&source);
        const std::string tag(64, '!'); // held by the handler; freed with it if it ran in place
        std::string seen;
        link.*c.event = [&link, &c, &seen, tag](TObject*) {
            link.*c.event = nullptr;
            seen += "ran" + tag.substr(0, 1) + ";";
        };
        c.raise(table);
        EXPECT_EQ(seen, "ran!;");
        table.Cancel();
        table.Close();
    }
}

TEST_F(DataLinkTest, FieldLinkWithAMissingFieldFailsTheOpen)
{
    TFieldDataLink link;
    link.SetFieldName("Missing");
    link.SetDataSource(&source);
    try {
        table.Open();
        FAIL() << "the open should fail";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field 'Missing' not found");
    }
    EXPECT_FALSE(table.Active()) << "a refused open leaves the table closed";
    EXPECT_FALSE(link.Active());
}
