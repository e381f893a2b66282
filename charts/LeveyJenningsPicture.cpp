#include "charts/LeveyJenningsPicture.h"

#include "charts/ChartColors.h"
#include "charts/ChartPainter.h"
#include "core/NumberText.h"
#include "core/SysUtils.h"
#include "model/JudgedSeries.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

constexpr int TitleFontPixels = 12;

// The shortest C-notation text that reads back as the number, in the locale's decimal separator.
QString Number(long double Value, const QLocale& Locale)
{
    QString text = QString::fromStdString(NumberText(static_cast<double>(Value)));
    return text.replace(QLatin1Char('.'), Locale.decimalPoint());
}

int TitleHeight(int Lines)
{
    QFont font;
    font.setPixelSize(TitleFontPixels);
    return Lines * (QFontMetrics(font).height() + 2) + 10;
}

} // namespace

TChartFormat LeveyJenningsPicture::FormatOf(const std::string& Path)
{
    const QString suffix = QFileInfo(QString::fromStdString(Path)).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return TChartFormat::Png;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return TChartFormat::Jpeg;
    if (suffix == QLatin1String("svg"))
        return TChartFormat::Svg;
    if (suffix == QLatin1String("pdf"))
        return TChartFormat::Pdf;
    throw Exception("'" + Path + "': cannot export a chart as '" + (suffix.isEmpty() ? std::string("(no extension)") : "." + suffix.toStdString())
                    + "'; name a .png, .jpg, .svg or .pdf file");
}

namespace {

// "qc.db, table Result, field Value".
QString OriginLine(const JudgedSeries& Series)
{
    QString origin = Series.File.empty() ? QString() : QFileInfo(QString::fromStdString(Series.File)).fileName();
    if (!Series.Table.empty())
        origin += (origin.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("table %1").arg(QString::fromStdString(Series.Table));
    return origin + (origin.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("field %1").arg(ChartPainter::ValueTitle(Series));
}

// "Period: 2025-01-02 to 2025-03-17, 152 records" over the points of every series.
QString PeriodLine(const std::vector<const JudgedSeries*>& Series)
{
    const QLocale locale = ChartScene::NumberLocale();
    int records = 0;
    double first = NAN, last = NAN;
    bool timed = true, timeOfDay = false;
    for (const JudgedSeries* series : Series) {
        records += series->Count();
        timed = timed && series->Axis == TXAxis::Time;
        timeOfDay = timeOfDay || series->TimeOfDay;
        if (series->Count() > 0) {
            first = std::isnan(first) ? series->FirstX() : std::min(first, series->FirstX());
            last = std::isnan(last) ? series->LastX() : std::max(last, series->LastX());
        }
    }
    QString period = QStringLiteral("%1 records").arg(records);
    if (timed && !std::isnan(first)) {
        const auto moment = [&](double Seconds) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Seconds * 1000), QTimeZone::utc());
            return timeOfDay ? locale.toString(at, locale.dateTimeFormat(QLocale::ShortFormat))
                             : locale.toString(at.date(), QLocale::ShortFormat);
        };
        period = QStringLiteral("%1 to %2, %3").arg(moment(first), moment(last), period);
    }
    return QStringLiteral("Period: %1").arg(period);
}

// "Mean 100, SD 3 (fixed)".
QString TargetsText(const JudgedSeries& Series)
{
    const QLocale locale = ChartScene::NumberLocale();
    const SeriesTargets& targets = Series.Targets();
    return QStringLiteral("Mean %1, SD %2 (%3)")
        .arg(Number(targets.Mean, locale), Number(targets.StandardDeviation, locale), QString::fromStdString(targets.Source));
}

bool IsLevel(const JudgedSeries& Series)
{
    return !Series.Name.empty() && Series.Name != Series.Field;
}

} // namespace

QStringList LeveyJenningsPicture::TitleLines() const
{
    QStringList lines;
    QString origin = OriginLine(*FSeries);
    if (IsLevel(*FSeries))
        origin += QStringLiteral(", level %1").arg(QString::fromStdString(FSeries->Name));
    lines << origin << PeriodLine({FSeries}) << TargetsText(*FSeries);
    lines << QStringLiteral("Rules: %1").arg(QString::fromStdString(FSeries->Settings().ToString()));
    lines << QStringLiteral("Rejects: %1, warnings: %2").arg(FSeries->RejectCount()).arg(FSeries->WarningCount());
    return lines;
}

void LeveyJenningsPicture::Paint(QPainter& Painter, QSize Size) const
{
    ChartScene scene;
    scene.Series = FSeries;
    scene.Records = FSeries->Extent();
    scene.Mean = static_cast<double>(FSeries->Targets().Mean);
    scene.SD = static_cast<double>(FSeries->Targets().StandardDeviation);
    scene.Label = FLabels;
    scene.ShowsSelection = false;
    ChartPainter::Paint(Painter, Size, scene);
}

QImage LeveyJenningsPicture::Render(QSize Size) const
{
    QImage image(Size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Paint(painter, Size);
    return image;
}

int LeveyJenningsPicture::PaintTitleBlock(QPainter& Painter, const QStringList& Lines, int Width, int Limit)
{
    const int height = std::min(TitleHeight(static_cast<int>(Lines.size())), Limit);
    Painter.save();
    Painter.fillRect(QRect(0, 0, Width, height), QColor::fromRgba(ChartColors::Background));
    QFont font = Painter.font();
    font.setPixelSize(TitleFontPixels);
    Painter.setFont(font);
    const QFontMetrics metrics(font);
    Painter.setPen(QColor(0x20, 0x20, 0x20));
    int y = 6;
    for (const QString& line : Lines) {
        if (y + metrics.height() > height)
            break;
        Painter.drawText(QRect(10, y, Width - 20, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(line, Qt::ElideRight, Width - 20));
        y += metrics.height() + 2;
    }
    Painter.restore();
    return height;
}

void LeveyJenningsPicture::PaintWithTitle(QPainter& Painter, QSize Size) const
{
    const int height = PaintTitleBlock(Painter, TitleLines(), Size.width(), Size.height() / 2);
    Painter.save();
    Painter.translate(0, height);
    Paint(Painter, QSize(Size.width(), Size.height() - height));
    Painter.restore();
}

void LeveyJenningsPicture::Write(QIODevice& Device, TChartFormat Format, QSize Size) const
{
    WritePainted(Device, Format, Size, TitleLines().join(QLatin1Char('\n')),
                 [&](QPainter& Painter) { PaintWithTitle(Painter, Size); });
}

void LeveyJenningsPicture::WritePainted(QIODevice& Device, TChartFormat Format, QSize Size, const QString& Description,
                                        const std::function<void(QPainter&)>& Paint, const QString& Title)
{
    bool written = true;
    switch (Format) {
    case TChartFormat::Png:
    case TChartFormat::Jpeg: {
        QImage image(Size, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            Paint(painter);
        }
        written = Format == TChartFormat::Png ? image.save(&Device, "PNG") : image.save(&Device, "JPEG", 92);
        break;
    }
    case TChartFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&Device);
        svg.setSize(Size);
        svg.setViewBox(QRect(QPoint(0, 0), Size));
        svg.setTitle(Title);
        svg.setDescription(Description);
        QPainter painter;
        written = painter.begin(&svg);
        if (written) {
            Paint(painter);
            written = painter.end();
        }
        break;
    }
    case TChartFormat::Pdf: {
        // One point per pixel of the picture: a page of Size points at 72 dpi.
        QPdfWriter pdf(&Device);
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(Size), QPageSize::Point, QString(), QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(Title);
        QPainter painter;
        written = painter.begin(&pdf);
        if (written) {
            Paint(painter);
            written = painter.end();
        }
        break;
    }
    }
    if (!written)
        throw Exception("Cannot write the chart: " + Device.errorString().toStdString());
}

QString LevelsPicture::LevelLine(const Level& Shown) const
{
    const JudgedSeries& series = *Shown.Series;
    return QStringLiteral("Level %1: %2 records%3; %4; rejects %5, warnings %6")
        .arg(QString::fromStdString(series.Name))
        .arg(series.Count())
        .arg(Shown.Note, TargetsText(series))
        .arg(series.RejectCount())
        .arg(series.WarningCount());
}

QStringList LevelsPicture::TitleLines() const
{
    std::vector<const JudgedSeries*> all;
    for (const Level& level : FLevels)
        all.push_back(level.Series);
    QStringList lines;
    if (all.empty())
        return lines;
    lines << OriginLine(*all.front()) << PeriodLine(all);
    lines << QStringLiteral("Rules: %1").arg(QString::fromStdString(all.front()->Settings().ToString()));
    lines << FNotes;
    return lines;
}

void LevelsPicture::PaintWithTitle(QPainter& Painter, QSize Size) const
{
    int top = LeveyJenningsPicture::PaintTitleBlock(Painter, TitleLines(), Size.width(), Size.height() / 3);
    if (FLevels.empty())
        return;
    QFont font = Painter.font();
    font.setPixelSize(TitleFontPixels);
    const int lineHeight = QFontMetrics(font).height() + 6;
    const int panel = (Size.height() - top) / static_cast<int>(FLevels.size());
    for (const Level& level : FLevels) {
        Painter.save();
        Painter.translate(0, top);
        // The level's own line, then its chart.
        LeveyJenningsPicture::PaintTitleBlock(Painter, {LevelLine(level)}, Size.width(), lineHeight);
        Painter.translate(0, lineHeight);
        LeveyJenningsPicture picture(*level.Series);
        if (level.Labels)
            picture.SetLabels(level.Labels);
        picture.Paint(Painter, QSize(Size.width(), std::max(1, panel - lineHeight)));
        Painter.restore();
        top += panel;
    }
}

void LevelsPicture::Write(QIODevice& Device, TChartFormat Format, QSize Size) const
{
    QStringList lines = TitleLines();
    for (const Level& level : FLevels)
        lines << LevelLine(level);
    LeveyJenningsPicture::WritePainted(Device, Format, Size, lines.join(QLatin1Char('\n')),
                                       [&](QPainter& Painter) { PaintWithTitle(Painter, Size); });
}
