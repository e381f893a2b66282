#include "MonthlyReport.h"

#include "LabChartModel.h"
#include "LabCharts.h"
#include "MonthlyStatistics.h"
#include "RunListModel.h"
#include "StoredRun.h"

#include "charts/ChartPainter.h"
#include "charts/ZScoreChart.h"
#include "core/DateTimeText.h"
#include "core/SysUtils.h"
#include "forms/WholeFileDevice.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

QString Escaped(const std::string& Text)
{
    return QString::fromStdString(Text).toHtmlEscaped();
}

QString WrittenText(std::chrono::sys_seconds Time)
{
    return QLocale().toString(RunListModel::AsWritten(Time),
                              QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::string IsoDay(std::chrono::year_month_day Day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(Day.year()), static_cast<unsigned>(Day.month()),
                  static_cast<unsigned>(Day.day()));
    return text;
}

// A table cell; numbers and times stay on one line.
QString Cell(const QString& Text, bool Right = false)
{
    return (Right ? QStringLiteral("<td align=\"right\" style=\"white-space: nowrap\">") : QStringLiteral("<td style=\"white-space: nowrap\">")) + Text + QStringLiteral("</td>");
}

// Free text (a disposition) may wrap.
QString TextCell(const QString& Text)
{
    return QStringLiteral("<td>") + Text + QStringLiteral("</td>");
}

// A table's header row, repeated at the top of every page the table goes on to.
QString Header(const QStringList& Titles)
{
    QString row = QStringLiteral("<thead><tr>");
    for (const QString& title : Titles)
        row += QStringLiteral("<th>") + title + QStringLiteral("</th>");
    return row + QStringLiteral("</tr></thead>");
}

const QString TableStart = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");

} // namespace

MonthlyReportData MonthlyReportData::Read(LabStore& Store, const std::string& Analyte, std::chrono::year_month Month,
                                          const std::string& Supervisor)
{
    MonthlyReportData data;
    data.Store = Store.Name();
    data.Month = Month;
    data.Supervisor = Supervisor;
    const std::vector<QcAnalyte> analytes = Store.Analytes();
    const auto found = std::find_if(analytes.begin(), analytes.end(), [&](const QcAnalyte& a) { return a.Name == Analyte; });
    if (found == analytes.end())
        throw Exception("no analyte '" + Analyte + "' in " + data.Store);
    data.Analyte = *found;
    data.Lots = Store.Lots(Analyte);
    data.Targets = Store.Targets(Analyte);
    data.Tea = Store.AllowableTotalError(Analyte);
    data.References = Store.References(Analyte);
    // The rules in force in the month: a set from a later day on is not the month's.
    const std::optional<RuleSeverities> own = Store.RuleSetOf(Analyte, IsoDay((Month + std::chrono::months{1}) / std::chrono::day(1)));
    const std::size_t levels = data.Lots.empty() ? 2 : data.Lots.back().Levels.size();
    data.Rules = own ? *own : RuleSeverities::PublishedDefaults(static_cast<int>(std::max<std::size_t>(levels, 1)));
    const std::string month = IsoDay(Month / std::chrono::day(1)).substr(0, 7);
    for (QcMonthSignature& signature : Store.MonthSignatures(month))
        if (signature.Analyte == Analyte)
            data.Signatures.push_back(std::move(signature));
    data.AuditHead = Store.AuditHead();
    for (const std::string& instrument : Store.Instruments()) {
        std::vector<QcRunRecord> runs = Store.Runs(Analyte, instrument);
        std::erase_if(runs, [&](const QcRunRecord& Run) { return MonthlyReport::MonthOf(RunTime(Run)) > Month; });
        data.Instruments.push_back({instrument, std::move(runs)});
    }
    return data;
}

MonthlyReport::MonthlyReport(MonthlyReportData Data, int Section) : FData(std::move(Data)), FSection(Section)
{
    if (!FData.Tea)
        return;
    // The report is the same on every printing: a fixed seed, and runs enough for two decimals.
    SimulationSettings settings;
    settings.Runs = 20000;
    for (const MonthlyReportData::Instrument& instrument : FData.Instruments) {
        std::vector<QcRunRecord> month;
        std::copy_if(instrument.Runs.begin(), instrument.Runs.end(), std::back_inserter(month),
                     [&](const QcRunRecord& Run) { return MonthOf(RunTime(Run)) == FData.Month; });
        FPlans.push_back(lab::PlanQc(lab::ReleasedLevelResults(month, FData.Lots, FData.References), *FData.Tea, FData.Rules, settings, false));
    }
}

MonthlyReport::~MonthlyReport() = default;

std::chrono::year_month MonthlyReport::ParseMonth(const std::string& Text)
{
    const std::optional<std::chrono::year_month> month = ReadMonth(Text);
    if (!month)
        throw Exception("'" + Text + "' is not a month; write it as YYYY-MM, as 2026-11");
    return *month;
}

std::chrono::year_month MonthlyReport::MonthOf(std::chrono::sys_seconds Time)
{
    const QDate day = RunListModel::AsWritten(Time).date();
    return std::chrono::year(day.year()) / std::chrono::month(static_cast<unsigned>(day.month()));
}

QString MonthlyReport::Number(double Value, int Decimals)
{
    if (!std::isfinite(Value))
        return QStringLiteral("\u2013");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'f', Decimals);
}

QString MonthlyReport::SigmaSection(std::size_t Instrument) const
{
    QString html = QObject::tr("<h3>Sigma and the rules in force</h3>");
    if (!FData.Tea)
        return html + QObject::tr("<p>No allowable total error is set for %1: no sigma.</p>").arg(Escaped(FData.Analyte.Name));
    const lab::QcPlan& plan = FPlans.at(Instrument);
    const QString inForce = QString::fromStdString(RuleSetName(FData.Rules.Rules(Severity::Reject)));
    html += QObject::tr("<p>TEa %1 %; rules in force: %2. Pfr and Ped at the critical shift (sigma - 1.65 SD) of the rules in force, "
                        "from the month's released results; the bias from the lot's reference value (ref) where it has one, else 0.</p>")
                .arg(Number(*FData.Tea, 1), inForce.toHtmlEscaped());
    html += TableStart + Header({QObject::tr("Lot"), QObject::tr("Level"), QObject::tr("N"), QObject::tr("CV %"), QObject::tr("Bias %"),
                                 QObject::tr("Sigma"), QObject::tr("Critical shift"), QObject::tr("Pfr"), QObject::tr("Ped"),
                                 QObject::tr("Recommended")});
    for (const lab::LevelPlan& level : plan.LevelPlans) {
        const LevelQuality& quality = level.Quality;
        html += QStringLiteral("<tr>") + Cell(Escaped(quality.Lot)) + Cell(Escaped(quality.Level)) + Cell(QString::number(quality.N), true);
        if (quality.N < FewestResultsForCv) {
            html += QStringLiteral("<td colspan=\"7\">") + Escaped(quality.Problem) + QStringLiteral("</td></tr>");
            continue;
        }
        html += Cell(Number(quality.Cv, 2), true) +
                Cell(Number(quality.Bias, 2) + (quality.FromReference ? QObject::tr(" (ref)") : QString()), true);
        if (!quality.Sigma) {
            html += QStringLiteral("<td colspan=\"5\">") + Escaped(quality.Problem) + QStringLiteral("</td></tr>");
            continue;
        }
        QString advice = QObject::tr("the rules in force");
        if (level.Advised && (level.Advised->Rules != FData.Rules.Rules(Severity::Reject) || level.Advised->N != plan.Levels ||
                              level.Advised->Runs != 1))
            advice = QString::fromStdString(lab::RuleSetPowerName(*level.Advised)).toHtmlEscaped();
        else if (!level.Advised)
            advice = QObject::tr("none for %1 levels").arg(plan.Levels);
        html += Cell(Number(*quality.Sigma, 2), true) + Cell(Number(CriticalShift(*quality.Sigma), 2), true) +
                Cell(level.InForce ? Number(level.InForce->Pfr, 3) : QStringLiteral("\u2013"), true) +
                Cell(level.InForce ? Number(level.InForce->Ped, 3) : QStringLiteral("\u2013"), true) + Cell(advice) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString MonthlyReport::Html() const
{
    return QStringLiteral("<html><body>") + Section() + ChainHeadBlock() + QStringLiteral("</body></html>");
}

QString MonthlyReport::Section() const
{
    using namespace std::chrono;
    const int decimals = FData.Analyte.Decimals + 1;
    const QString unit = FData.Analyte.Unit.empty() ? QString() : QStringLiteral(" (") + Escaped(FData.Analyte.Unit) + QStringLiteral(")");
    const year_month_day first = FData.Month / day(1);
    const year_month_day last{FData.Month / std::chrono::last};
    const QString monthText = QString::fromStdString(IsoDay(FData.Month / day(1)).substr(0, 7));

    QString html = QObject::tr("<h1>Monthly QC review: %1, %2</h1>").arg(Escaped(FData.Analyte.Name), monthText);
    html += QObject::tr("<p>Store: %1</p>").arg(Escaped(FData.Store));
    html += QObject::tr("<p>Unit: %1</p>").arg(FData.Analyte.Unit.empty() ? QObject::tr("(none)") : Escaped(FData.Analyte.Unit));

    html += QObject::tr("<h2>Targets in force</h2>");
    html += TableStart + Header({QObject::tr("Lot"), QObject::tr("Level"), QObject::tr("Mean") + unit, QObject::tr("SD") + unit,
                                 QObject::tr("Source"), QObject::tr("Valid from"), QObject::tr("Valid to")});
    for (const QcTarget& target : FData.Targets) {
        if (DayText(target.ValidFrom).toStdString() > IsoDay(last) || (!target.ValidTo.empty() && DayText(target.ValidTo).toStdString() < IsoDay(first)))
            continue;
        html += QStringLiteral("<tr>") + Cell(Escaped(target.Lot)) + Cell(Escaped(target.Level)) +
                Cell(Number(target.Mean, decimals), true) + Cell(Number(target.Sd, decimals), true) + Cell(SourceText(target)) +
                Cell(DayText(target.ValidFrom).toHtmlEscaped()) + Cell(DayText(target.ValidTo).toHtmlEscaped()) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    for (const MonthlyReportData::Instrument& instrument : FData.Instruments) {
        html += QObject::tr("<h2>Instrument %1</h2>").arg(Escaped(instrument.Name));
        std::vector<lab::CountedValue> values;
        std::vector<const QcRunRecord*> rejected;
        std::vector<const QcRunRecord*> undecided;
        int leftOutOfMonth = 0, leftOut = 0; // runs whose results the figures leave out
        for (const QcRunRecord& run : instrument.Runs) {
            const year_month month = MonthOf(RunTime(run));
            if (month == FData.Month && run.Verdict == RunVerdict::Reject)
                rejected.push_back(&run);
            if (month == FData.Month && Undecided(run))
                undecided.push_back(&run);
            if (!IsReleased(run)) {
                leftOutOfMonth += month == FData.Month ? 1 : 0;
                leftOut += month <= FData.Month ? 1 : 0;
                continue;
            }
            for (const QcStoredResult& result : run.Results)
                values.push_back({run.Lot, result.Level, month, result.Value});
        }
        html += QObject::tr("<h3>Charts</h3>");
        const std::size_t instrumentIndex = static_cast<std::size_t>(&instrument - FData.Instruments.data());
        for (std::size_t chart = 0; chart <= Levels().size(); ++chart)
            html += QStringLiteral("<p><img src=\"%1\" width=\"640\"></p>").arg(ChartName(instrumentIndex, chart));
        html += QObject::tr("<h3>Statistics</h3>");
        html += TableStart + Header({QObject::tr("Lot"), QObject::tr("Level"), QObject::tr("N"), QObject::tr("Mean") + unit,
                                     QObject::tr("SD") + unit, QObject::tr("CV %"), QObject::tr("Cum. N"),
                                     QObject::tr("Cum. mean"), QObject::tr("Cum. SD"), QObject::tr("Cum. CV %")});
        for (const lab::LevelStatistics& row : lab::MonthlyStatistics(values, FData.Month)) {
            html += QStringLiteral("<tr>") + Cell(Escaped(row.Lot)) + Cell(Escaped(row.Level)) +
                    Cell(QString::number(row.Month.N), true) + Cell(Number(row.Month.Mean, decimals), true) +
                    Cell(Number(row.Month.SD, decimals), true) + Cell(Number(row.Month.CV, 1), true) +
                    Cell(QString::number(row.Cumulative.N), true) + Cell(Number(row.Cumulative.Mean, decimals), true) +
                    Cell(Number(row.Cumulative.SD, decimals), true) + Cell(Number(row.Cumulative.CV, 1), true) +
                    QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
        html += QObject::tr("<p>Left out of the figures: %1 runs of the month, %2 up to its end (rejected by the rules and not decided, "
                            "or decided reject).</p>")
                    .arg(leftOutOfMonth)
                    .arg(leftOut);

        html += SigmaSection(instrumentIndex);

        html += QObject::tr("<h3>Rejected runs</h3>");
        if (rejected.empty())
            html += QObject::tr("<p>None.</p>");
        else {
            html += TableStart + Header({QObject::tr("Time"), QObject::tr("Lot"), QObject::tr("Operator"), QObject::tr("Rules"),
                                         QObject::tr("Disposition"), QObject::tr("Corrective action")});
            for (const QcRunRecord* run : rejected)
                html += QStringLiteral("<tr>") + Cell(WrittenText(RunTime(*run))) + Cell(Escaped(run->Lot)) +
                        Cell(Escaped(run->Operator)) + Cell(Escaped(run->Failed.ToString())) +
                        TextCell(run->Disposition ? RunListModel::DispositionText(*run->Disposition).toHtmlEscaped() : QObject::tr("not decided")) +
                        TextCell(run->Disposition ? Escaped(run->Disposition->Action) : QString()) + QStringLiteral("</tr>");
            html += QStringLiteral("</table>");
        }
        html += QObject::tr("<h3>Runs not decided</h3>");
        if (undecided.empty())
            html += QObject::tr("<p>None.</p>");
        else {
            html += TableStart + Header({QObject::tr("Time"), QObject::tr("Lot"), QObject::tr("Operator"), QObject::tr("Verdict"),
                                         QObject::tr("Rules")});
            for (const QcRunRecord* run : undecided)
                html += QStringLiteral("<tr>") + Cell(WrittenText(RunTime(*run))) + Cell(Escaped(run->Lot)) +
                        Cell(Escaped(run->Operator)) + Cell(RunListModel::VerdictText(run->Verdict)) +
                        Cell(Escaped(run->Failed.ToString())) + QStringLiteral("</tr>");
            html += QStringLiteral("</table>");
        }
    }
    return html + SignatureBlock();
}

QString MonthlyReport::SignatureBlock() const
{
    QString html = QObject::tr("<h2>Signatures</h2>");
    if (!FData.Supervisor.empty())
        html += QObject::tr("<p>Report for the supervisor %1.</p>").arg(Escaped(FData.Supervisor));
    if (FData.Signatures.empty())
        return html + QObject::tr("<p>Not signed: the store holds no signature of this month.</p>");
    html += TableStart + Header({QObject::tr("Signed by"), QObject::tr("Time (UTC)"), QObject::tr("Meaning"), QObject::tr("Comment")});
    for (const QcMonthSignature& signature : FData.Signatures) {
        const QString signer = signature.SignerName.empty() ? Escaped(signature.SignedBy)
                                                            : Escaped(signature.SignerName) + QStringLiteral(" (") + Escaped(signature.SignedBy) +
                                                                  QStringLiteral(")");
        const QString meaning = QString::fromLatin1(SignatureMeaningName(signature.Meaning)) +
                                (signature.Current ? QString() : QObject::tr(", superseded"));
        html += QStringLiteral("<tr>") + Cell(signer) + Cell(Escaped(signature.SignedAt.substr(0, 19))) + Cell(meaning) +
                TextCell(Escaped(signature.Comment)) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString MonthlyReport::ChainHeadBlock() const
{
    if (FData.AuditHead.empty())
        return {};
    return QObject::tr("<p>Audit chain head: <span style=\"white-space: nowrap\">%1</span></p>").arg(Escaped(FData.AuditHead));
}

std::vector<std::string> MonthlyReport::Levels() const
{
    std::vector<std::string> levels;
    for (const QcLot& lot : FData.Lots)
        for (const std::string& level : lot.Levels)
            if (std::find(levels.begin(), levels.end(), level) == levels.end())
                levels.push_back(level);
    return levels;
}

std::vector<QImage> MonthlyReport::Charts(const MonthlyReportData::Instrument& Instrument) const
{
    std::vector<QcRunRecord> month;
    for (const QcRunRecord& run : Instrument.Runs)
        if (MonthOf(RunTime(run)) == FData.Month)
            month.push_back(run);
    LabChartModel model;
    model.Build(month, Levels(), FData.Analyte, FData.Rules);
    const QSize size(1280, 360);
    const auto [first, last] = model.Span();
    // The whole month, whatever days it has runs on.
    using namespace std::chrono;
    const double monthStart = static_cast<double>(sys_days{FData.Month / day(1)}.time_since_epoch() / seconds(1));
    const double monthEnd = static_cast<double>(sys_days{(FData.Month + months(1)) / day(1)}.time_since_epoch() / seconds(1));
    const std::pair<double, double> span{std::min(monthStart, first), std::max(monthEnd, last)};
    const std::vector<ChartScene::XMarker> lots = LotMarkers(model);
    std::vector<QImage> images;
    std::vector<const JudgedSeries*> zSeries;
    for (const LabChartModel::Level& level : model.Levels()) {
        ChartScene scene = LevelScene(level, span, lots);
        scene.ShowsSelection = false;
        if (level.Values.Count() == 0)
            scene.Note = QObject::tr("No runs at this level in the month");
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        ChartPainter::Paint(painter, size, scene);
        painter.end();
        images.push_back(std::move(image));
        zSeries.push_back(&level.Z);
    }
    TZScoreChart z(nullptr);
    z.SetSeries(zSeries);
    z.SetXRange(span);
    z.SetMarkers(lots);
    images.push_back(z.Render(size));
    return images;
}

QString MonthlyReport::ChartName(std::size_t Instrument, std::size_t Chart) const
{
    return QStringLiteral("lab-chart:%1-%2-%3").arg(FSection).arg(Instrument).arg(Chart);
}

void MonthlyReport::AddCharts(QTextDocument& Document) const
{
    for (std::size_t instrument = 0; instrument < FData.Instruments.size(); ++instrument) {
        const std::vector<QImage> images = Charts(FData.Instruments[instrument]);
        for (std::size_t chart = 0; chart < images.size(); ++chart)
            Document.addResource(QTextDocument::ImageResource, QUrl(ChartName(instrument, chart)), images[chart]);
    }
}

void MonthlyReport::PrintHtml(QPagedPaintDevice& Device, const QString& Html, const std::function<void(QTextDocument&)>& AddImages)
{
    QTextDocument document;
    AddImages(document);
    // Plain glyphs, no ligatures: the PDF's text reads back as typed ("fi", not one ligature glyph).
    QFont font = document.defaultFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setPointSizeF(9);
    document.setDefaultFont(font);
    document.setHtml(Html);
    document.print(&Device);
}

void MonthlyReport::Print(QPagedPaintDevice& Device) const
{
    PrintHtml(Device, Html(), [this](QTextDocument& Document) { AddCharts(Document); });
}

void MonthlyReport::WritePdf(const QString& Path) const
{
    // Never over the store, its journals or what is no regular file; the file appears only when it is whole.
    WriteWholeFile(Path.toStdString(), OutputGuard{{FData.Store}, {".pdf"}}, [&](QIODevice& Device) {
        QPdfWriter writer(&Device);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QObject::tr("Monthly QC review: %1").arg(QString::fromStdString(FData.Analyte.Name)));
        writer.setCreator(QStringLiteral("westgard-lab"));
        Print(writer);
    });
}

QString MonthlyReport::DayText(const std::string& Time)
{
    return QString::fromStdString(Time.substr(0, 10));
}

QString MonthlyReport::SourceText(const QcTarget& Target)
{
    switch (Target.Origin) {
    case TargetOrigin::Fixed:
        return QObject::tr("fixed");
    case TargetOrigin::FirstN:
        return QObject::tr("first %1").arg(Target.N);
    case TargetOrigin::RollingN:
        return QObject::tr("rolling %1").arg(Target.N);
    case TargetOrigin::PreviousLotSd:
        return QObject::tr("new lot, SD kept");
    }
    return {};
}

QString MonthlyReport::SummaryStart()
{
    return TableStart + Header({QObject::tr("Analyte"), QObject::tr("Unit"), QObject::tr("Lot"), QObject::tr("Level"), QObject::tr("N"),
                                QObject::tr("Mean"), QObject::tr("SD"), QObject::tr("CV %"), QObject::tr("Rejected runs"), QObject::tr("Left out"),
                                QObject::tr("Signatures")});
}

QString MonthlyReport::SummaryRows() const
{
    const int decimals = FData.Analyte.Decimals + 1;
    std::vector<lab::CountedValue> values;
    int rejected = 0, leftOut = 0;
    for (const MonthlyReportData::Instrument& instrument : FData.Instruments)
        for (const QcRunRecord& run : instrument.Runs) {
            const std::chrono::year_month month = MonthOf(RunTime(run));
            if (month != FData.Month)
                continue;
            rejected += run.Verdict == RunVerdict::Reject ? 1 : 0;
            if (!IsReleased(run)) {
                ++leftOut;
                continue;
            }
            for (const QcStoredResult& result : run.Results)
                values.push_back({run.Lot, result.Level, month, result.Value});
        }
    QString signatures;
    for (const QcMonthSignature& signature : FData.Signatures)
        if (signature.Current)
            signatures += (signatures.isEmpty() ? QString() : QStringLiteral(", ")) + QString::fromLatin1(SignatureMeaningName(signature.Meaning)) +
                          QStringLiteral(" (") + Escaped(signature.SignedBy) + QStringLiteral(")");
    if (signatures.isEmpty())
        signatures = QObject::tr("not signed");
    const QString counts = Cell(QString::number(rejected), true) + Cell(QString::number(leftOut), true) + TextCell(signatures);
    const QString analyte = Cell(Escaped(FData.Analyte.Name)) + Cell(Escaped(FData.Analyte.Unit));
    const std::vector<lab::LevelStatistics> rows = lab::MonthlyStatistics(values, FData.Month);
    if (rows.empty())
        return QStringLiteral("<tr>") + analyte + Cell({}) + Cell({}) + Cell(QStringLiteral("0"), true) + Cell({}) + Cell({}) + Cell({}) + counts +
               QStringLiteral("</tr>");
    QString html;
    for (const lab::LevelStatistics& row : rows) {
        html += QStringLiteral("<tr>") + analyte + Cell(Escaped(row.Lot)) + Cell(Escaped(row.Level)) + Cell(QString::number(row.Month.N), true) +
                Cell(Number(row.Month.Mean, decimals), true) + Cell(Number(row.Month.SD, decimals), true) + Cell(Number(row.Month.CV, 1), true) +
                (&row == &rows.front() ? counts : Cell({}) + Cell({}) + Cell({})) + QStringLiteral("</tr>");
    }
    return html;
}
