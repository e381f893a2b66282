// The timed runs behind time-lab.sh, over a store of ten years of daily runs:
//
//   open   the bench window's way to show an analyte (the store's runs with
//          their judgement, the runs list, every chart built and painted over
//          every run: a Levey-Jennings chart per level and the z chart) against the plainest
//          peer: one query reading the same results and one bare chart of them
//          painted. Measured alternately, RUNS times each.
//   floor  the least any open could cost on one thread: the columns the
//          window shows, read with plain queries, and the window's charts
//          painted at once.
//   post   a new run posted, judged and stored, and every chart repainted.
//   window the same in the bench window itself, whose charts open on the last
//          30 days (the store's runs end yesterday): the open, and the values
//          typed into its entry, Enter pressed, and the window painted with the run in it.
//
//   lab_timing STORE RUNS
// Prints one line per run ("open plain MS lab MS ratio R", "post MS", "window post MS") and the medians.
#include "ChartImages.h"
#include "LabCharts.h"
#include "LabWindow.h"
#include "RunEntry.h"
#include "RunChartView.h"
#include "RunListModel.h"
#include "LabStore.h"
#include "StoreConnection.h"

#include "charts/ChartPainter.h"
#include "charts/ZScoreChart.h"
#include "forms/Application.h"
#include "model/JudgedSeries.h"
#include "model/TimeAxis.h"
#include "sqlite/Connection.h"
#include "sqlite/Statement.h"
#include "store/QcStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const QSize ChartSize(900, 260);

double Milliseconds(std::chrono::steady_clock::duration Time)
{
    return std::chrono::duration<double, std::milli>(Time).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

double PlainRead = 0; // of the latest Plain, the query's part

// The peer: the results in one query, one series of them, one bare chart painted.
double Plain(const std::string& File)
{
    const auto start = std::chrono::steady_clock::now();
    Sqlite::Connection db(File, Sqlite::OpenMode::ReadOnlyLive);
    Sqlite::Statement query(db, "SELECT run.run_time, result.value FROM run JOIN result ON result.run_id = run.id "
                                "JOIN analyte ON analyte.id = run.analyte_id WHERE analyte.name = ?1 "
                                "ORDER BY run.run_time, run.id, result.seq");
    query.Bind(1, std::string_view("Glucose"));
    JudgedSeries series;
    series.Axis = TXAxis::Time;
    while (query.Step()) {
        const std::optional<TimeValue> time = ParseTimeText(query.Text(0));
        series.AddNumber(query.Double(1), time ? time->Seconds : 0);
    }
    PlainRead = Milliseconds(std::chrono::steady_clock::now() - start);
    series.BeginVerdicts({5.5, 0.15, "fixed"}, JudgementSettings{});
    ChartScene scene;
    scene.Series = &series;
    scene.Records = {series.FirstX(), series.LastX()};
    scene.Mean = 5.5;
    scene.SD = 0.15;
    QImage image(ChartSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    ChartPainter::Paint(painter, ChartSize, scene);
    painter.end();
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

// What no open of the window can go below on one thread: the columns the
// window shows of every run and result (name, time, operator, verdict, rules,
// decision; each level's value and the target its z is taken against) and
// the failed rules' participants, read with plain queries and nothing built
// of them; the charts are the window's, painted at once, timed apart.
double WideRead(const std::string& File)
{
    const auto start = std::chrono::steady_clock::now();
    Sqlite::Connection db(File, Sqlite::OpenMode::ReadOnlyLive);
    Sqlite::Transaction read(db, Sqlite::Transaction::Lock::Deferred); // one state for every query
    std::int64_t analyte = 0, first = std::numeric_limits<std::int64_t>::max(), last = 0;
    {
        Sqlite::Statement query(db, "SELECT id FROM analyte WHERE name = 'Glucose'");
        if (query.Step())
            analyte = query.Int64(0);
    }
    double sum = 0;
    {
        Sqlite::Statement runs(db, "SELECT id, name, run_time, operator, verdict, rules, disposition_id FROM run WHERE analyte_id = ?1");
        runs.Bind(1, analyte);
        while (runs.Step()) {
            first = std::min(first, runs.Int64(0));
            last = std::max(last, runs.Int64(0));
            sum += static_cast<double>(runs.Int64(6) + static_cast<std::int64_t>(runs.Text(1).size() + runs.Text(2).size() + runs.Text(3).size() +
                                                                                  runs.Text(4).size() + runs.Text(5).size()));
        }
    }
    // The runs' results and participants by the range of their ids, in key order.
    {
        Sqlite::Statement results(db, "SELECT run_id, level, value, mean, sd FROM result WHERE run_id BETWEEN ?1 AND ?2");
        results.Bind(1, first).Bind(2, last);
        while (results.Step())
            sum += static_cast<double>(results.Int64(0) + static_cast<std::int64_t>(results.Text(1).size())) + results.Double(2) +
                   results.Double(3) + results.Double(4);
    }
    {
        Sqlite::Statement participants(db, "SELECT run_id, rule, result_run_id, result_seq FROM participant WHERE run_id BETWEEN ?1 AND ?2");
        participants.Bind(1, first).Bind(2, last);
        while (participants.Step())
            sum += static_cast<double>(participants.Int64(0) + participants.Int64(2) + participants.Int64(3) +
                                       static_cast<std::int64_t>(participants.Text(1).size()));
    }
    if (sum == 0)
        std::printf("nothing read\n");
    return Milliseconds(std::chrono::steady_clock::now() - start);
}

// A value of Level close to its mean, above it on even runs and below on odd ones, so that posts stay accepted.
double Typical(const std::string& Level, int Run)
{
    const double mean = Level == "1" ? 5.5 : Level == "2" ? 11.0 : 16.0;
    return mean + (Run % 2 ? -0.05 : 0.05);
}

// Paints every chart of Charts at the size each has in a window, as the window does: at once, each into its image.
void PaintAll(LabCharts& Charts)
{
    (void)Charts.Images().PaintAll(ChartSize);
}

double ZPaint = 0; // of the latest PaintInTurn, the z chart's part

// Paints the same charts one after another in this thread, as each chart's own widget paints it.
double PaintInTurn(LabCharts& Charts)
{
    const auto start = std::chrono::steady_clock::now();
    QImage image(ChartSize, QImage::Format_ARGB32_Premultiplied);
    for (RunChartView* view : Charts.Views()) {
        QPainter painter(&image);
        ChartPainter::Paint(painter, ChartSize, view->Scene());
    }
    const auto z = std::chrono::steady_clock::now();
    QPainter painter(&image);
    Charts.ZChart().Paint(painter, ChartSize);
    painter.end();
    const auto end = std::chrono::steady_clock::now();
    ZPaint = Milliseconds(end - z);
    return Milliseconds(end - start);
}

// Where the window's time went in its latest open.
struct Phases {
    double Open = 0, Runs = 0, List = 0, Build = 0, Paint = 0;
    double StoreRuns = 0; // the store's own reading of the same runs, timed apart after the open
    double InTurn = 0;    // the charts painted one after another instead, timed apart after the open
};
Phases LastPhases;

struct Shown {
    std::unique_ptr<LabStore> Store;
    std::unique_ptr<RunListModel> Runs = std::make_unique<RunListModel>();
    std::unique_ptr<LabCharts> Charts = std::make_unique<LabCharts>();
    std::vector<std::string> Levels;
};

// The window's way: the store's runs, the list, the charts built and painted.
double Lab(const std::string& File, Shown& Into)
{
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    const auto phase = [&](double& Spent) {
        const auto now = std::chrono::steady_clock::now();
        Spent = Milliseconds(now - mark);
        mark = now;
    };
    Into.Store = OpenLabStore(File, IfMissing::Refuse);
    const std::vector<QcLot> lots = Into.Store->Lots("Glucose");
    QStringList levels;
    Into.Levels.clear();
    for (const std::string& level : lots.back().Levels) {
        levels << QString::fromStdString(level);
        Into.Levels.push_back(level);
    }
    const std::optional<RuleSeverities> own = Into.Store->RuleSetOf("Glucose");
    const QcAnalyte analyte = Into.Store->Analytes().front();
    const std::string instrument = Into.Store->Instruments().front();
    phase(LastPhases.Open);
    std::vector<QcRunRecord> runs = Into.Store->Runs("Glucose", instrument);
    phase(LastPhases.Runs);
    Into.Runs->SetRuns(std::move(runs), levels, 2);
    phase(LastPhases.List);
    Into.Charts->SetRuns(Into.Runs->AllRuns(), Into.Levels, analyte,
                         own ? *own : RuleSeverities::PublishedDefaults(static_cast<int>(Into.Levels.size())));
    phase(LastPhases.Build);
    PaintAll(*Into.Charts);
    phase(LastPhases.Paint);
    const double spent = Milliseconds(std::chrono::steady_clock::now() - start);
    // The store's share of the runs: the same read straight from the store, not part of the open's time.
    {
        QcRunQuery query;
        query.Analyte = "Glucose";
        query.Instrument = instrument;
        query.Depth = QcRunDepth::Details;
        const auto read = std::chrono::steady_clock::now();
        (void)Into.Store->Store().Runs(query);
        LastPhases.StoreRuns = Milliseconds(std::chrono::steady_clock::now() - read);
    }
    LastPhases.InTurn = PaintInTurn(*Into.Charts);
    return spent;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STORE RUNS\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    TApplication program(nullptr);
    program.Initialize();

    std::vector<double> plain, lab, ratio, post, atOnce, inTurn, wideReads, floor, floorRatio;
    Shown shown;
    Plain(file); // once untimed each, so that the file is in the cache
    Lab(file, shown);
    for (int run = 0; run < runs; ++run) {
        // Alternately first, so that neither always runs on a warmer cache.
        double p = 0, l = 0;
        if (run % 2) {
            l = Lab(file, shown);
            p = Plain(file);
        } else {
            p = Plain(file);
            l = Lab(file, shown);
        }
        const double wide = WideRead(file);
        plain.push_back(p);
        lab.push_back(l);
        ratio.push_back(l / p);
        wideReads.push_back(wide);
        floor.push_back(wide + LastPhases.Paint);
        floorRatio.push_back((wide + LastPhases.Paint) / p);
        atOnce.push_back(LastPhases.Paint);
        inTurn.push_back(LastPhases.InTurn);
        std::printf("open plain %.2f [read %.2f] lab %.2f ratio %.3f (store open %.2f, runs %.2f [store alone %.2f], list %.2f, charts built %.2f, painted at once %.2f [one after another %.2f, of which z %.2f])\n",
                    p, PlainRead, l, l / p, LastPhases.Open, LastPhases.Runs, LastPhases.StoreRuns, LastPhases.List, LastPhases.Build, LastPhases.Paint, LastPhases.InTurn, ZPaint);
    }
    const std::string instrument = shown.Store->Instruments().front();
    const std::string lot = shown.Store->Lots("Glucose").back().Number;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        QcNewRun entered;
        entered.Analyte = "Glucose";
        entered.Instrument = instrument;
        entered.Lot = lot;
        entered.Name = "Timed post " + std::to_string(run);
        for (const std::string& level : shown.Levels)
            entered.Results.push_back({level, Typical(level, run)});
        const QcRunRecord posted = shown.Store->Post(entered);
        const double stored = Milliseconds(std::chrono::steady_clock::now() - start);
        shown.Runs->AddRun(posted);
        shown.Charts->AppendRun(posted, shown.Runs->AllRuns());
        PaintAll(*shown.Charts);
        const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
        post.push_back(ms);
        std::printf("post %.2f (stored and judged %.2f)\n", ms, stored);
    }
    // The bench window over its own connection to the same store, at its usual size: the store opened
    // on the analyte and the window painted, against the plain peer again.
    LabWindow window([&](const std::string& Address) { return OpenLabStore(Address, IfMissing::Refuse); });
    window.show();
    QApplication::processEvents();
    std::vector<double> windowPlain, windowOpen;
    for (int run = 0; run < runs; ++run) {
        const auto open = [&] {
            const auto start = std::chrono::steady_clock::now();
            window.OpenStore(QString::fromStdString(file), QStringLiteral("Glucose"));
            window.repaint();
            return Milliseconds(std::chrono::steady_clock::now() - start);
        };
        double p = 0, w = 0;
        if (run % 2) {
            w = open();
            p = Plain(file);
        } else {
            p = Plain(file);
            w = open();
        }
        windowPlain.push_back(p);
        windowOpen.push_back(w);
        std::printf("window open plain %.2f window %.2f ratio %.3f\n", p, w, w / p);
    }
    std::vector<double> windowPost;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int level = 0; level < static_cast<int>(shown.Levels.size()); ++level)
            window.Entry()->Box(level)->setText(QString::number(Typical(shown.Levels[static_cast<std::size_t>(level)], run)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(window.Entry()->Box(0), &press);
        QApplication::processEvents(); // the repaint the post asked for
        const double ms = Milliseconds(std::chrono::steady_clock::now() - start);
        windowPost.push_back(ms);
        std::printf("window post %.2f (%s)\n", ms, window.LastVerdict().toUtf8().constData());
    }
    std::printf("median open: plain %.2f ms, lab %.2f ms, ratio of medians %.3f, median ratio %.3f\n", Median(plain),
                Median(lab), Median(lab) / Median(plain), Median(ratio));
    std::printf("median floor of an open (the shown columns read plainly, %.2f ms, and every chart painted at once): %.2f ms, "
                "median ratio to plain %.3f\n",
                Median(wideReads), Median(floor), Median(floorRatio));
    std::printf("median painting of every chart in the open: at once %.2f ms, one after another %.2f ms, ratio %.3f\n",
                Median(atOnce), Median(inTurn), Median(atOnce) / Median(inTurn));
    std::printf("median open in the window: plain %.2f ms, window %.2f ms, ratio of medians %.3f\n", Median(windowPlain),
                Median(windowOpen), Median(windowOpen) / Median(windowPlain));
    std::printf("median post, judge and repaint: %.2f ms\n", Median(post));
    std::printf("median post in the window, from Enter to painted: %.2f ms\n", Median(windowPost));
    return 0;
}
