// westgard-lab: the bench's daily QC window over a store, or the monthly
// review report written as PDF without a window.
#include "CommandLine.h"
#include "LabWindow.h"
#include "MonthlyReport.h"
#include "MonthlyReportBook.h"
#include "ShownScope.h"
#include "StoreConnection.h"

#include "core/ConnectionText.h"
#include "core/SysUtils.h"
#include "forms/Application.h"
#include "forms/DisplayCheck.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>

#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes the report; one line on stderr and 2 when the store, the analyte or the file will not do.
int WriteReport(const LabCommandLine& Options)
{
    std::unique_ptr<LabStore> store;
    try {
        store = OpenLabStore(Options.Store, IfMissing::Refuse);
    } catch (const std::exception& e) {
        std::cerr << "westgard-lab: cannot open " << WithoutPassword(Options.Store) << ": " << e.what() << "\n";
        return 2;
    }
    try {
        const std::chrono::year_month month = MonthlyReport::ParseMonth(Options.ReportMonth);
        const std::string supervisor = Options.Supervisor.empty() ? store->User() : Options.Supervisor;
        if (Options.Analyte.empty())
            MonthlyReportBook::Read(*store, month, supervisor).WritePdf(QString::fromStdString(Options.Output));
        else
            MonthlyReport(MonthlyReportData::Read(*store, Options.Analyte, month, supervisor)).WritePdf(QString::fromStdString(Options.Output));
    } catch (const std::exception& e) {
        std::cerr << "westgard-lab: " << e.what() << "\n";
        return 2;
    }
    std::cout << "Wrote " << Options.Output << " for " << (Options.Analyte.empty() ? std::string("every analyte") : Options.Analyte) << ", "
              << Options.ReportMonth << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    LabCommandLine options;
    try {
        options = ParseLabCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& e) {
        std::cerr << "westgard-lab: " << e.what() << " (--help shows the usage)\n";
        return 2;
    }
    if (options.Help) {
        std::cout << LabUsageText;
        return 0;
    }
    if (const auto missing = options.Report() ? std::nullopt : MissingDisplay()) {
        std::cerr << "westgard-lab: " << *missing << "; --report writes the monthly report without one\n";
        return 2;
    }
    // The report runs where there may be no display at all, and keeps its
    // standard error for its own message.
    if (options.Report()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
            if (Type == QtCriticalMsg || Type == QtFatalMsg)
                std::cerr << Message.toStdString() << "\n";
        });
    }
    // Fontconfig reads its configuration and the system's font caches once a
    // process, when a font is first asked for: for the window, on a thread of
    // its own while Qt starts, rather than when the window first measures its text.
    std::jthread fonts;
    if (!options.Report())
        fonts = std::jthread([] { FcInit(); });
    // The window's store opens, and the runs it shows first are read, while Qt starts and the window is built.
    StoreOpenedAhead store(options.Report() ? std::string() : options.Store, IfMissing::Refuse,
                           [analyte = QString::fromStdString(options.Analyte)](LabStore& Opened) { ReadShownRunsAhead(Opened, analyte); });
    QApplication qt(argc, argv);
    if (options.Report())
        return WriteReport(options);

    // The forms layer's application object, the global Application while main runs (the z chart is one of its controls).
    TApplication program(nullptr);
    program.Initialize();
    program.SetTitle("Westgard Lab");
    QApplication::setQuitOnLastWindowClosed(true);
    // Only westgard-store init makes a store: a path that is none is refused, and nothing is made.
    LabWindow window([&store](const std::string& Address) { return store.Open(Address); });
    // The store opens before the window shows, so that the first level's box has the keyboard when it does.
    if (!options.Store.empty())
        window.OpenStore(QString::fromStdString(options.Store), QString::fromStdString(options.Analyte));
    window.show();
    return QApplication::exec();
}
