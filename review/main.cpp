// westgard-review: reviews a QC database in a grid beside its Levey-Jennings
// chart, or renders the chart to a PNG file without a window.
#include "CommandLine.h"
#include "HeadlessExport.h"
#include "ReviewWindow.h"

#include "core/ConnectionText.h"
#include "core/SysUtils.h"
#include "forms/Application.h"
#include "forms/DisplayCheck.h"
#include "sources/TargetsFile.h"

#include <QApplication>
#include <QGuiApplication>

#include <optional>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    CommandLine options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& e) {
        std::cerr << "westgard-review: " << e.what() << " (see westgard-review --help)\n";
        return 2;
    }
    if (options.Help) {
        std::cout << UsageText;
        return 0;
    }
    if (HoldsPassword(options.File)) {
        std::cerr << "westgard-review: '" << WithoutPassword(options.File)
                  << "' is a connection string, not a file: westgard-review reads SQLite databases and CSV files\n";
        return 2;
    }
    if (const auto missing = !options.Headless() ? MissingDisplay() : std::nullopt) {
        std::cerr << "westgard-review: " << *missing << "; --export-chart renders the chart without one\n";
        return 2;
    }
    // An export runs where there may be no display at all, such as a nightly job on a server,
    // and keeps its standard error for its own message: Qt's notes about the missing desktop
    // (no runtime directory, no window manager) are dropped there.
    if (options.Headless()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
            if (Type == QtCriticalMsg || Type == QtFatalMsg)
                std::cerr << Message.toStdString() << "\n";
        });
        // Painting into images and files needs no widgets: the lighter application will do.
        QGuiApplication qt(argc, argv);
        return ExportChartHeadless(options, std::cout, std::cerr);
    }
    // Each level's target from a targets file, read before the window shows.
    if (!options.TargetsFile.empty()) {
        try {
            options.Settings->Targets = ReadTargetsFile(options.TargetsFile);
            options.Settings->TargetsFile = options.TargetsFile;
            options.Settings->Mean = options.Settings->Targets.front().Target.Mean;
            options.Settings->StandardDeviation = options.Settings->Targets.front().Target.Sd;
        } catch (const std::exception& e) {
            std::cerr << "westgard-review: " << e.what() << "\n";
            return 2;
        }
    }
    QApplication qt(argc, argv);

    // The program's application object, the global Application while main runs,
    // reports errors from the grid and the chart; it finds Qt's application made already.
    TApplication program(nullptr);
    program.Initialize();
    program.SetTitle("Westgard Review");
    // The window is no form of the application's: closing it ends the program.
    QApplication::setQuitOnLastWindowClosed(true);
    ReviewWindow window;
    if (options.Settings && options.File.empty())
        window.SetSettings(*options.Settings);
    window.show();
    if (!options.File.empty())
        window.OpenFile(QString::fromStdString(options.File), options.Table, options.Field, options.Settings);
    return QApplication::exec();
}
