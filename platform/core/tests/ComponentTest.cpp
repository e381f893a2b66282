#include "core/Classes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes its name into a shared log when destroyed, and what it was told.
class LoggingComponent : public TComponent {
public:
    LoggingComponent(TComponent* owner, std::string name, std::string& log) : TComponent(owner), FLog(log)
    {
        SetName(std::move(name));
    }
    ~LoggingComponent() override { FLog += "~" + Name() + ";"; }

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        if (operation == opRemove)
            FLog += Name() + " saw " + component->Name() + " go;";
    }

private:
    std::string& FLog;
};

} // namespace

TEST(Component, OwnerDestroysItsComponentsNewestFirst)
{
    std::string log;
    auto* owner = new LoggingComponent(nullptr, "Form", log);
    new LoggingComponent(owner, "A", log);
    auto* b = new LoggingComponent(owner, "B", log);
    new LoggingComponent(b, "B1", log);
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->FindComponent("b"), b);
    EXPECT_EQ(owner->FindComponent("missing"), nullptr);
    delete owner;
    EXPECT_EQ(log, "~Form;~B;~B1;~A;");
}

TEST(Component, ComponentDestroyedEarlyLeavesItsOwner)
{
    std::string log;
    LoggingComponent owner(nullptr, "Form", log);
    auto* a = new LoggingComponent(&owner, "A", log);
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(owner.FindComponent("A"), nullptr);
}

TEST(Component, FreeNotificationTellsTheOtherSideOnce)
{
    std::string log;
    LoggingComponent watcher(nullptr, "Grid", log);
    auto* source = new LoggingComponent(nullptr, "Source", log);
    source->FreeNotification(&watcher);
    source->FreeNotification(&watcher);
    delete source;
    EXPECT_EQ(log, "~Source;Grid saw Source go;");
}

TEST(Component, SameTextIgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(SameText("Value", "VALUE"));
    EXPECT_FALSE(SameText("Value", "Values"));
    EXPECT_FALSE(SameText("a@", "a`"));
}
