// The application object, forms and standard controls, driven through Qt
// with real key and mouse events on the offscreen platform.
#include "DialogWatcher.h"
#include "core/SysUtils.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/StdCtrls.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>

namespace {

// Drives forms and controls through a fresh application object, by calling their methods and by
// sending Qt key and mouse events, then compares widget state and a text trace of the handlers
// with what is expected. The constructor initializes App before a test body runs, so NewForm and
// NewControl can be called at once. Handlers append to Events through Note, which makes both the
// calls and their order checkable in one string. Tests about failures put a DialogWatcher in place
// before the failing call and read afterwards what it saw.
class FormTest : public ::testing::Test {
protected:
    FormTest() { App.Initialize(); }

    // CreateForm takes the pointer by reference and fills it in. The first call in a test yields
    // the main form, so the order of calls matters. App holds the form as one of its components,
    // hence no delete here.
    TForm& NewForm()
    {
        TForm* form = nullptr;
        App.CreateForm(form);
        return *form;
    }
    template <class T>
    T& NewControl(TForm& Form)
    {
        auto* control = new T(&Form);
        control->SetParent(&Form);
        return *control;
    }

    TApplication App{nullptr};
    std::string Events; // what the handlers saw, joined by ','
    // The parentheses matter, because + binds tighter than ?:. With Events empty, "hidden" is
    // added as it is; a following "visible" makes it "hidden,visible".
    void Note(const std::string& Event) { Events += (Events.empty() ? "" : ",") + Event; }
};

TEST_F(FormTest, theFirstFormCreatedIsTheMainFormAndTheCurrentApplicationIsTheTestsOwn)
{
    TForm& first = NewForm();
    NewForm();
    EXPECT_EQ(App.MainForm(), &first);
    EXPECT_EQ(Application, &App);
}

TEST_F(FormTest, captionAndOuterBoundsReachTheWindow)
{
    TForm& form = NewForm();
    form.SetCaption("Some Caption");
    form.SetBounds(287, 93, 282, 414);
    form.Show();
    EXPECT_EQ(form.Widget()->windowTitle(), QString("Some Caption"));
    // frameGeometry includes the window frame, so the bounds given to the form count the frame in,
    // unlike the client area that geometry() would report.
    EXPECT_EQ(form.Widget()->frameGeometry(), QRect(287, 93, 282, 414));
    EXPECT_EQ(form.Width(), 282);
    EXPECT_EQ(form.Height(), 414);
}

TEST_F(FormTest, onShowRunsBeforeTheWindowIsVisibleAndThenTheFirstTabStopHasTheFocus)
{
    TForm& form = NewForm();
    TEdit& third = NewControl<TEdit>(form);
    TEdit& first = NewControl<TEdit>(form);
    TButton& second = NewControl<TButton>(form);
    third.SetTabOrder(2);
    first.SetTabOrder(0);
    second.SetTabOrder(1);
    form.OnShow = [&](TObject*) { Note(form.Widget()->isVisible() ? "visible" : "hidden"); };
    form.Show();
    Note(form.Widget()->isVisible() ? "visible" : "hidden");
    EXPECT_EQ(Events, "hidden,visible");
    // Focus arrives with window activation. Without this wait focusWidget() could be null and the
    // key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    EXPECT_EQ(form.ActiveControl(), &first);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form.ActiveControl(), &second);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form.ActiveControl(), &third);
}

struct CloseCase {
    const char* Name;
    TCloseAction Action;
    bool MainForm;
    bool StaysVisible;
    bool Terminates;
};

// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FormCloseTest : public FormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FormCloseTest, closeActionDecidesWhatHappens)
{
    const CloseCase& c = GetParam();
    if (!c.MainForm)
        NewForm();
    TForm& form = NewForm();
    form.OnClose = [&](TObject*, TCloseAction& Action) {
        Note(Action == caHide ? "close:caHide" : "close:other");
        Action = c.Action;
    };
    form.Show();
    form.Close();
    EXPECT_EQ(Events, "close:caHide");
    EXPECT_EQ(form.Widget()->isVisible(), c.StaysVisible);
    EXPECT_EQ(App.Terminated(), c.Terminates);
}

// Hiding ends the application just for the main form: caHide gives Terminates true in the first
// row and false in the third. caNone keeps the window open and the application running in both
// roles.
INSTANTIATE_TEST_SUITE_P(Actions, FormCloseTest,
                         ::testing::Values(CloseCase{"mainFormHides", caHide, true, false, true},
                                           CloseCase{"mainFormKeptOpen", caNone, true, true, false},
                                           CloseCase{"otherFormHides", caHide, false, false, false},
                                           CloseCase{"otherFormKeptOpen", caNone, false, true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FormTest, anExceptionFromOnCloseIsShownUnderTheTitleAndTheWindowStaysOpen)
{
    DialogWatcher dialogs;
    App.SetTitle("Title Of App");
    TForm& form = NewForm();
    // Action still holds its default when the throw leaves the handler, yet the window must not
    // hide: a failed OnClose counts as a refusal to close. The std::runtime_error shows that
    // reporting is not limited to Exception.
    form.OnClose = [](TObject*, TCloseAction&) { throw std::runtime_error("Cannot delete the file"); };
    form.Show();
    form.Close();
    EXPECT_EQ(dialogs.Seen(), "Title Of App|error|Cannot delete the file|OK");
    EXPECT_TRUE(form.Widget()->isVisible());
    EXPECT_FALSE(App.Terminated());
}

TEST_F(FormTest, anExceptionFromOnShowIsReportedAndTheWindowIsShownAllTheSame)
{
    DialogWatcher dialogs;
    TForm& form = NewForm();
    // Unlike OnClose, a failing OnShow does not stop the action under way; the error is reported
    // and showing goes on.
    form.OnShow = [](TObject*) { throw Exception("Fill failed"); };
    form.Show();
    EXPECT_EQ(dialogs.Seen(), App.Title() + "|error|Fill failed|OK");
    EXPECT_TRUE(form.Widget()->isVisible());
}

TEST_F(FormTest, onExceptionReplacesTheErrorBox)
{
    DialogWatcher dialogs;
    App.OnException = [&](TObject* Sender, const std::exception& E) {
        Note(std::string(Sender ? "sender:" : "none:") + E.what());
    };
    TForm& form = NewForm();
    TButton& button = NewControl<TButton>(form);
    button.OnClick = [](TObject*) { throw Exception("Boom"); };
    form.Show();
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    EXPECT_EQ(Events, "sender:Boom");
    EXPECT_EQ(dialogs.Count(), 0);
}

TEST_F(FormTest, aHandlerMayClearItsOwnEventWhileItRuns)
{
    DialogWatcher dialogs;
    TForm& form = NewForm();
    TButton& button = NewControl<TButton>(form);
    button.SetBounds(8, 8, 75, 25);
    // 64 characters exceed the small-string buffer of the common standard libraries, so the text
    // lives on the heap. Each handler reads it after clearing its event, which works when the
    // callable being run outlives the assignment.
    const std::string tag(64, '!'); // held by every handler; freed with it if it ran in place
    form.OnShow = [&, tag](TObject*) {
        form.OnShow = nullptr;
        Note("show" + tag.substr(0, 1));
    };
    button.OnClick = [&, tag](TObject*) {
        button.OnClick = nullptr;
        Note("click" + tag.substr(0, 1));
    };
    form.OnClose = [&, tag](TObject*, TCloseAction& Action) {
        form.OnClose = nullptr;
        Action = caNone;
        Note("close" + tag.substr(0, 1));
    };
    App.OnException = [&, tag](TObject*, const std::exception& E) {
        App.OnException = nullptr;
        Note(E.what() + tag.substr(0, 1));
    };
    form.Show();
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    form.Close();
    EXPECT_TRUE(form.Widget()->isVisible()) << "the handler kept the window open";
    // Two failures in a row: the first goes to OnException, which clears itself and notes "Boom!",
    // the second falls back to the error box.
    button.OnClick = [](TObject*) { throw Exception("Boom"); };
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    EXPECT_EQ(Events, "show!,click!,close!,Boom!") << "each handler ran once, then its event was empty";
    EXPECT_EQ(dialogs.Seen(), App.Title() + "|error|Boom|OK") << "the second failure found no OnException";
    // With OnClose empty the default action applies and the window hides.
    form.Close();
    EXPECT_FALSE(form.Widget()->isVisible());
}

TEST_F(FormTest, theFormFontGoesToEveryControlAsTheClosestSansSerifAtEightPoints)
{
    TForm& form = NewForm();
    // A negative height gives the character height in pixels: at 96 dots per inch, 11 * 72 / 96 =
    // 8.25, which rounds to 8 points. The font is set before the controls exist, so they must pick
    // it up when they join the form.
    form.SetFont(TFont{.Name = "MS Sans Serif", .Height = -11});
    TLabel& label = NewControl<TLabel>(form);
    TEdit& edit = NewControl<TEdit>(form);
    EXPECT_EQ(form.Font().Size(), 8);
    for (TControl* control : {static_cast<TControl*>(&label), static_cast<TControl*>(&edit)}) {
        SCOPED_TRACE(control->Widget()->metaObject()->className());
        const QFontInfo info(control->Widget()->font());
        EXPECT_EQ(info.pointSize(), 8);
        EXPECT_FALSE(info.family().isEmpty());
        EXPECT_NE(info.styleHint(), QFont::Serif);
    }
}

TEST_F(FormTest, anAutoSizedLabelTakesTheSizeOfItsText)
{
    TForm& form = NewForm();
    TLabel& label = NewControl<TLabel>(form);
    label.SetBounds(16, 8, 200, 50);
    for (const std::string text : {"Mean value", "Deviation", "A much longer label text"}) {
        SCOPED_TRACE(text);
        label.SetCaption(text);
        const QFontMetrics metrics(label.Widget()->font());
        EXPECT_EQ(label.Width(), metrics.horizontalAdvance(QString::fromStdString(text)));
        EXPECT_EQ(label.Height(), metrics.height());
        EXPECT_EQ(label.Widget()->geometry(), QRect(16, 8, label.Width(), label.Height()));
    }
}

TEST_F(FormTest, aReadOnlyEditRefusesTypingAndAWritableOneTakesIt)
{
    TForm& form = NewForm();
    TEdit& readOnly = NewControl<TEdit>(form);
    TEdit& writable = NewControl<TEdit>(form);
    readOnly.SetText("140");
    readOnly.SetReadOnly(true);
    writable.SetText("2");
    form.Show();
    for (TEdit* edit : {&readOnly, &writable}) {
        edit->SetFocus();
        // End drops any selection and puts the caret last. The writable text then goes "2", "299",
        // "29", while the read-only one has to refuse the digits and the Backspace alike.
        QTest::keyClick(edit->Widget(), Qt::Key_End);
        QTest::keyClicks(edit->Widget(), "99");
        QTest::keyClick(edit->Widget(), Qt::Key_Backspace);
    }
    EXPECT_EQ(readOnly.Text(), "140");
    EXPECT_EQ(writable.Text(), "29");
}

TEST_F(FormTest, aButtonClickedWithTheMouseRaisesOnClickAndEnterElsewhereDoesNot)
{
    TForm& form = NewForm();
    TEdit& edit = NewControl<TEdit>(form);
    TButton& button = NewControl<TButton>(form);
    button.SetCaption("Execute");
    button.SetBounds(184, 16, 75, 25);
    button.OnClick = [&](TObject* Sender) { Note(Sender == &button ? "click" : "click:wrong sender"); };
    form.Show();
    edit.SetFocus();
    QTest::keyClick(edit.Widget(), Qt::Key_Return);
    QTest::keyClick(edit.Widget(), Qt::Key_Escape);
    EXPECT_EQ(Events, "");
    QTest::mouseClick(button.Widget(), Qt::LeftButton);
    EXPECT_EQ(Events, "click");
    EXPECT_EQ(button.Caption(), "Execute");
}

TEST_F(FormTest, destroyingTheApplicationDestroysItsFormsAndRestoresThePreviousOne)
{
    TApplication* before = Application;
    {
        // The inner block ends the second application's life before the last check, which then
        // finds the fixture's App current again.
        TApplication inner(nullptr);
        inner.Initialize();
        EXPECT_EQ(Application, &inner);
        TForm* form = nullptr;
        inner.CreateForm(form);
        EXPECT_EQ(inner.ComponentCount(), 1);
    }
    EXPECT_EQ(Application, before);
}

} // namespace
