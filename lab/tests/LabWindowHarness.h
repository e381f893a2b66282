// A bench window over a store file (BenchStore), shown on Qt's offscreen
// platform, with the keys and clicks the tests give it.
#pragma once

#include "BenchStore.h"
#include "DispositionDialog.h"
#include "EntryKeys.h"
#include "LabCharts.h"
#include "LabWindow.h"
#include "RunEntry.h"
#include "RunListModel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

class LabWindowHarness {
public:
    // The window on Store as User (a bench unless the store gave the login a role).
    explicit LabWindowHarness(std::shared_ptr<BenchStore> Shown = std::make_shared<BenchStore>(), const std::string& User = "anna")
        : Store(std::move(Shown)),
          Window([this, User](const std::string&) { return Store->Open(User); })
    {
        Window.SetStore(Store->Open(User), QString::fromStdString(Store->Location));
        // The stores of the tests hold runs of months ago: every one is shown.
        Window.Charts()->SetPeriod({PeriodKind::Everything});
        Window.show();
        (void)QTest::qWaitForWindowExposed(&Window);
    }

    // Types Values into the level boxes, one each, then presses Enter in the last.
    void Type(const std::vector<QString>& Values)
    {
        for (std::size_t i = 0; i < Values.size(); ++i) {
            QLineEdit* box = Window.Entry()->Box(static_cast<int>(i));
            box->setFocus();
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, Values[i]);
        }
        QTest::keyClick(Window.Entry()->Box(static_cast<int>(Values.size()) - 1), Qt::Key_Return);
    }

    void TypeTime(const QString& Time) { TypeRunTime(Window.Entry(), Time); }

    // Chooses Kind in the open disposition dialog, types the reason and the action, and presses OK.
    void Decide(int Kind, const QString& Reason, const QString& Action)
    {
        DispositionDialog* dialog = Window.OpenDisposition();
        dialog->KindBox()->setCurrentIndex(Kind);
        QTest::keyClicks(dialog->ReasonBox()->lineEdit(), Reason);
        QTest::keyClicks(dialog->ActionBox()->lineEdit(), Action);
        PressOk(dialog);
    }

    static void PressOk(QDialog* Dialog)
    {
        auto* buttons = Dialog->findChild<QDialogButtonBox*>();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }

    // The text of the list's cell at Row in Column.
    QString Cell(int Row, int Column) const
    {
        return Window.Runs()->data(Window.Runs()->index(Row, Column)).toString();
    }

    // The glucose runs stored on A1, oldest first.
    std::vector<QcRunRecord> Stored() { return Store->Runs(); }

    std::shared_ptr<BenchStore> Store;
    LabWindow Window;
};
