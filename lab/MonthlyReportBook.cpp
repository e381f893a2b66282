#include "MonthlyReportBook.h"

#include "core/SysUtils.h"
#include "forms/WholeFileDevice.h"

#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

MonthlyReportBook MonthlyReportBook::Read(LabStore& Store, std::chrono::year_month Month, const std::string& Supervisor)
{
    MonthlyReportBook book;
    book.FStore = Store.Name();
    book.FMonth = Month;
    int section = 0;
    for (const QcAnalyte& analyte : Store.Analytes())
        book.FReports.emplace_back(MonthlyReportData::Read(Store, analyte.Name, Month, Supervisor), section++);
    if (book.FReports.empty())
        throw Exception("no analyte in " + book.FStore);
    book.FAuditHead = book.FReports.back().Data().AuditHead;
    return book;
}

QString MonthlyReportBook::Html() const
{
    const QString month = QStringLiteral("%1-%2").arg(static_cast<int>(FMonth.year()), 4, 10, QLatin1Char('0')).arg(
        static_cast<unsigned>(FMonth.month()), 2, 10, QLatin1Char('0'));
    QString html = QStringLiteral("<html><body>");
    html += QObject::tr("<h1>Monthly QC review: every analyte, %1</h1>").arg(month);
    html += QObject::tr("<p>Store: %1</p>").arg(QString::fromStdString(FStore).toHtmlEscaped());
    html += QObject::tr("<h2>Summary</h2>") + MonthlyReport::SummaryStart();
    for (const MonthlyReport& report : FReports)
        html += report.SummaryRows();
    html += QStringLiteral("</table>");
    for (const MonthlyReport& report : FReports)
        html += QStringLiteral("<div style=\"page-break-before: always\">") + report.Section() + QStringLiteral("</div>");
    return html + FReports.back().ChainHeadBlock() + QStringLiteral("</body></html>");
}

void MonthlyReportBook::Print(QPagedPaintDevice& Device) const
{
    MonthlyReport::PrintHtml(Device, Html(), [this](QTextDocument& Document) {
        for (const MonthlyReport& report : FReports)
            report.AddCharts(Document);
    });
}

void MonthlyReportBook::WritePdf(const QString& Path) const
{
    WriteWholeFile(Path.toStdString(), OutputGuard{{FStore}, {".pdf"}}, [&](QIODevice& Device) {
        QPdfWriter writer(&Device);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QObject::tr("Monthly QC review: every analyte"));
        writer.setCreator(QStringLiteral("westgard-lab"));
        Print(writer);
    });
}
