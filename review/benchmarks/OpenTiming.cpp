// One timed run for time-open.sh: how long the data layer alone takes to open
// a QC table file, and how long the review window takes to open the same
// file, judge it and paint grid and chart, measured in the same process.
//
//   review_open_timing FILE.db
//
// Prints "table <ms> review <ms> ratio <review/table> document <ms>", where
// document is the review's own reading of the file's layout and opening of
// the table, without judging and painting. All are measured after one untimed
// open of each, so that the file is in the page cache.
#include "ReviewDocument.h"
#include "ReviewWindow.h"

#include "charts/DBLeveyJenningsChart.h"
#include "data/Table.h"
#include "forms/Application.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

// The data layer's own open of the table file, as TTable names it (without ".db").
double OpenTable(const std::string& File)
{
    TTable table(nullptr);
    table.SetTableName(File.substr(0, File.size() - 3));
    const auto start = Clock::now();
    table.Open();
    const double ms = Milliseconds(start);
    if (table.RecordCount() == 0)
        std::fprintf(stderr, "the table is empty\n");
    return ms;
}

// Reads File's layout and opens its table, as the window does before judging and painting.
double OpenDocument(const std::string& File)
{
    const auto start = Clock::now();
    const ReviewDocument document(File);
    return Milliseconds(start);
}

// Opens File in a shown window, judges it and paints the window with grid and chart.
double OpenReview(const std::string& File)
{
    ReviewWindow window;
    window.resize(1400, 800);
    window.show();
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    window.Load(QString::fromStdString(File));
    window.repaint();
    const double ms = Milliseconds(start);
    if (window.Chart()->RecordCount() == 0)
        std::fprintf(stderr, "the chart is empty\n");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]).size() < 4 || std::string(argv[1]).ends_with(".db") == false) {
        std::fprintf(stderr, "usage: %s FILE.db\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication qt(argc, argv);
    TApplication program(nullptr);
    program.Initialize();
    const std::string file = argv[1];
    OpenTable(file);
    OpenReview(file);
    const double table = OpenTable(file);
    const double review = OpenReview(file);
    const double document = OpenDocument(file);
    std::printf("table %.1f review %.1f ratio %.3f document %.1f\n", table, review, review / table, document);
    return 0;
}
