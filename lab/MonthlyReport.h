// The monthly review report of one analyte: a document to write as PDF or print.
#pragma once

#include "LabStore.h"
#include "QcPlan.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QImage;
class QPagedPaintDevice;
class QTextDocument;

// Everything the report shows, read from the store once.
struct MonthlyReportData {
    std::string Store;
    QcAnalyte Analyte;
    std::chrono::year_month Month;
    std::string Supervisor; // named on the sign-off line
    std::vector<QcLot> Lots;
    std::vector<QcTarget> Targets;
    struct Instrument {
        std::string Name;
        std::vector<QcRunRecord> Runs; // every run up to the month's end, oldest first
    };
    std::vector<Instrument> Instruments;
    RuleSeverities Rules; // the analyte's at the month's end, for the charts' settings and the power of the rules in force
    std::optional<double> Tea; // the analyte's allowable total error in %, for each level's sigma
    std::vector<QcReference> References;
    std::vector<QcMonthSignature> Signatures; // the analyte's signatures of the month, superseded ones too, as signed
    std::string AuditHead;                    // the audit chain's head when the report was read

    // Reads Analyte's lots, targets and runs on every instrument; an analyte
    // the store does not have throws Exception naming it.
    static MonthlyReportData Read(LabStore& Store, const std::string& Analyte, std::chrono::year_month Month,
                                  const std::string& Supervisor);
};

// The report as a document, per instrument: N, mean, SD and CV for each lot
// and level in the month and cumulatively, of the released runs only (see
// IsReleased; how many were left out is said), the month's Levey-Jennings chart of each level and its z chart,
// the targets in force, each lot level's sigma over the month's released
// results with the Pfr and Ped of the rules in force at its critical shift
// and the Westgard Sigma Rules' recommendation where it differs, each rejected run with its rules,
// disposition and action, the runs not decided, the month's signatures in the
// store (or "not signed") and the audit chain's head, which a signed paper
// copy anchors the trail with. Month
// boundaries are those of the runs' times as written (the lab's clock). Means and SDs show the
// analyte's decimals and one more, CVs one decimal, in the default locale.
class MonthlyReport {
public:
    // Section: the report's place in a book of several (MonthlyReportBook), which names its charts apart.
    explicit MonthlyReport(MonthlyReportData Data, int Section = 0);
    ~MonthlyReport();

    QString Html() const;
    // The report without its document frame and chain head, as a book's section.
    QString Section() const;
    // The summary table's rows of this analyte: per lot and level its month's
    // N, mean, SD and CV of every instrument's released results, and the
    // analyte's rejected runs, runs left out of the figures and signatures.
    QString SummaryRows() const;
    // Puts the charts Section names into Document.
    void AddCharts(QTextDocument& Document) const;
    // Lays Html out on Device's pages in the report's font, with AddImages's charts, and paints it.
    static void PrintHtml(QPagedPaintDevice& Device, const QString& Html, const std::function<void(QTextDocument&)>& AddImages);
    const MonthlyReportData& Data() const { return FData; }
    // The summary table's start: its header, repeated on every page.
    static QString SummaryStart();
    // The audit chain's head, as `westgard-store verify` prints it.
    QString ChainHeadBlock() const;
    // Lays the report out on Device's pages and paints it.
    void Print(QPagedPaintDevice& Device) const;
    // Writes the report as a PDF file whole (forms/WholeFileDevice.h): a Path that is the
    // store or one of its journals, no regular file or no .pdf is refused with
    // EOutputRefused; on failure throws Exception and Path is as it was.
    void WritePdf(const QString& Path) const;

    // "2026-11" for November 2026; throws Exception for anything but YYYY-MM with a month 01-12.
    static std::chrono::year_month ParseMonth(const std::string& Text);
    // The month of a run's time as written.
    static std::chrono::year_month MonthOf(std::chrono::sys_seconds Time);
    // A number as the report shows it.
    static QString Number(double Value, int Decimals);
    // Where a target comes from, as the report and the targets dialog name it: "fixed", "first 20", ...
    static QString SourceText(const QcTarget& Target);
    // The day of a time the store writes ("2026-12-18" of "2026-12-18 08:31:02.417"), or empty.
    static QString DayText(const std::string& Time);

    // The charts of one instrument's runs in the month: a Levey-Jennings chart per level, then the z chart.
    std::vector<QImage> Charts(const MonthlyReportData::Instrument& Instrument) const;

private:
    // The table of each level's sigma and the power of the rules in force on the instrument.
    QString SigmaSection(std::size_t Instrument) const;
    // Each signature with what 21 CFR 11.50 asks of it: the printed name (or
    // login), the time, the meaning, the comment; or "not signed".
    QString SignatureBlock() const;
    // The name of a chart's image in the document.
    QString ChartName(std::size_t Instrument, std::size_t Chart) const;
    // The levels of the analyte's lots, in their order.
    std::vector<std::string> Levels() const;

    MonthlyReportData FData;
    std::vector<lab::QcPlan> FPlans; // per instrument, of the month's runs; empty without a TEa
    int FSection = 0;
};
