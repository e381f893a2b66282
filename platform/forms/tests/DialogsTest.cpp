// MessageDlg through the Qt service that the application installs.
#include "DialogWatcher.h"
#include "core/Dialogs.h"
#include "forms/Application.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

struct DialogCase {
    const char* Name;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    QMessageBox::StandardButton Answer;
    std::string Seen;
    TModalResult Result;
};

void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.Name;
}

class MessageDlgTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(MessageDlgTest, showsAModalBoxAndReturnsTheButtonPressed)
{
    const DialogCase& c = GetParam();
    TApplication app(nullptr);
    app.Initialize();
    DialogWatcher dialogs(c.Answer);
    EXPECT_EQ(MessageDlg("Could not open the table <C:\\temp\\Result>.", c.Type, c.Buttons, 0), c.Result);
    EXPECT_EQ(dialogs.Seen(), c.Seen);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageDlgTest,
    ::testing::Values(
        DialogCase{"errorWithOk", mtError, mbOK, QMessageBox::Ok,
                   "Fehler|error|Could not open the table <C:\\temp\\Result>.|OK", mrOk},
        DialogCase{"confirmationAnsweredYes", mtConfirmation, mbYes | mbNo, QMessageBox::Yes,
                   "Bestätigen|question|Could not open the table <C:\\temp\\Result>.|Yes/No", mrYes},
        DialogCase{"confirmationAnsweredNo", mtConfirmation, mbYes | mbNo, QMessageBox::No,
                   "Bestätigen|question|Could not open the table <C:\\temp\\Result>.|Yes/No", mrNo},
        DialogCase{"confirmationClosedWithoutAnswer", mtConfirmation, mbYes | mbNo, QMessageBox::Close,
                   "Bestätigen|question|Could not open the table <C:\\temp\\Result>.|Yes/No", mrNo}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MessageDlgService, destroyingTheApplicationRestoresThePreviousService)
{
    std::string seen;
    const TDialogService previous = SetDialogService([&](const std::string& Message, TMsgDlgType, TMsgDlgButtons, long) {
        seen = Message;
        return mrOk;
    });
    {
        TApplication app(nullptr);
        app.Initialize();
    }
    MessageDlg("after", mtError, mbOK, 0);
    EXPECT_EQ(seen, "after");
    SetDialogService(previous);
}

} // namespace
