#include "charts/ChartPainter.h"

#include "charts/ChartColors.h"
#include "charts/ChartGeometry.h"
#include "model/JudgedSeries.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QTimeZone>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr QRgb FrameColor = 0xFFC8C8C8;
constexpr QRgb LabelColor = 0xFF404040;
constexpr int MarkerCell = 3;       // flagged markers closer than this many pixels share one
constexpr int PixelsPerLabel = 120; // aimed spacing of the x labels on a record axis
constexpr int MaxLabelWidth = 160; // longer x labels are cut

// A small picture drawn centred on a point.
struct Sprite {
    QImage Image;
    int Half = 0;
    void Draw(QPainter& Painter, double X, double Y) const
    {
        Painter.drawImage(QPoint(static_cast<int>(std::lround(X)) - Half, static_cast<int>(std::lround(Y)) - Half),
                          Image);
    }
};

enum SpriteKind { PointSprite, WarnSprite, RejectSprite, TextSprite, CurrentSprite, MarkedSprite, SpriteCount };

Sprite MakeSprite(SpriteKind Kind)
{
    const int size = Kind == PointSprite ? 5 : Kind == CurrentSprite ? 17 : Kind == MarkedSprite ? 15 : 9;
    Sprite sprite{QImage(size, size, QImage::Format_ARGB32_Premultiplied), size / 2};
    sprite.Image.fill(Qt::transparent);
    QPainter painter(&sprite.Image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    switch (Kind) {
    case PointSprite:
    case WarnSprite:
    case RejectSprite: {
        const QRgb color = ChartColors::OfSeverity(Kind == PointSprite ? rsOff : Kind == WarnSprite ? rsWarn : rsReject);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(color));
        painter.drawEllipse(QRectF(0, 0, size, size));
        break;
    }
    case TextSprite:
        painter.setPen(QPen(QColor::fromRgba(ChartColors::Text), 2));
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    case CurrentSprite:
    case MarkedSprite:
        painter.setPen(QPen(QColor::fromRgba(Kind == CurrentSprite ? ChartColors::Current : ChartColors::Participant), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    default: break;
    }
    return sprite;
}

const Sprite& SpriteOf(SpriteKind Kind)
{
    static const std::array<Sprite, SpriteCount> sprites = [] {
        std::array<Sprite, SpriteCount> made;
        for (int kind = 0; kind < SpriteCount; ++kind)
            made[static_cast<std::size_t>(kind)] = MakeSprite(static_cast<SpriteKind>(kind));
        return made;
    }();
    return sprites[Kind];
}

const Sprite& SeveritySprite(TRuleSeverity Severity)
{
    return SpriteOf(Severity == rsReject ? RejectSprite : Severity == rsWarn ? WarnSprite : PointSprite);
}

// The visible part of an ascending list of records.
std::pair<std::vector<int>::const_iterator, std::vector<int>::const_iterator>
Visible(const std::vector<int>& Records, std::pair<int, int> Range)
{
    auto first = std::lower_bound(Records.begin(), Records.end(), Range.first);
    auto last = std::upper_bound(first, Records.end(), Range.second);
    return {first, last};
}

// Remembers which cells of the plot already hold a marker, and of which severity.
class MarkerCells {
public:
    explicit MarkerCells(const QRect& Plot)
        : FPlot(Plot), FColumns(Plot.width() / MarkerCell + 1),
          FCells(static_cast<std::size_t>(FColumns) * static_cast<std::size_t>(Plot.height() / MarkerCell + 1), 0)
    {
    }
    // True when no marker of Level or above covers the cell of (X, Y) yet; it then does.
    bool Claim(double X, double Y, std::uint8_t Level)
    {
        const int column = std::clamp(static_cast<int>(X - FPlot.left()) / MarkerCell, 0, FColumns - 1);
        const int row = std::max(static_cast<int>(Y - FPlot.top()) / MarkerCell, 0);
        std::uint8_t& cell = FCells[std::min(static_cast<std::size_t>(row) * FColumns + column, FCells.size() - 1)];
        if (cell >= Level)
            return false;
        cell = Level;
        return true;
    }

private:
    QRect FPlot;
    int FColumns;
    std::vector<std::uint8_t> FCells;
};

double NiceStep(double Records)
{
    double step = 1;
    while (step < Records) {
        for (const double factor : {2.0, 2.5, 2.0}) {
            step *= factor;
            if (step >= Records)
                break;
        }
    }
    return step;
}

QString LineName(int K)
{
    if (K == 0)
        return QStringLiteral("Mean");
    return (K > 0 ? QStringLiteral("+%1 SD") : QStringLiteral("\u2212%1 SD")).arg(std::abs(K));
}

QRgb LineColor(int K)
{
    switch (std::abs(K)) {
    case 0: return ChartColors::Mean;
    case 1: return ChartColors::Limit1;
    case 2: return ChartColors::Limit2;
    default: return ChartColors::Limit3;
    }
}

} // namespace

QLocale ChartScene::NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

void ChartPainter::Paint(QPainter& Painter, QSize Size, const ChartScene& Scene)
{
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.fillRect(QRect(QPoint(0, 0), Size), QColor::fromRgba(ChartColors::Background));
    QFont font = Painter.font();
    font.setPixelSize(11);
    Painter.setFont(font);

    static const JudgedSeries none;
    const JudgedSeries& series = Scene.Series ? *Scene.Series : none;
    const ChartGeometry geometry(Size, Scene.Records, ValueRange(Scene), series);
    const QRect& plot = geometry.Plot();
    Painter.setPen(QColor::fromRgba(FrameColor));
    Painter.drawRect(plot.adjusted(-1, -1, 0, 0));
    PaintSteps(Painter, geometry, Scene);
    PaintLimits(Painter, geometry, Scene);
    PaintTitles(Painter, Size, geometry, Scene);
    PaintXMarkers(Painter, geometry, Scene.Markers);

    if (!Scene.Note.isEmpty() || series.Count() == 0) {
        Painter.setPen(QColor::fromRgba(LabelColor));
        Painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, Scene.Note);
        Painter.restore();
        return;
    }
    PaintLegend(Painter, Size, Scene);

    Painter.setClipRect(plot);
    if (Scene.Current >= 0 && Scene.Current < series.Count()) {
        QColor band = QColor::fromRgba(ChartColors::Current);
        band.setAlpha(90);
        const int x = static_cast<int>(std::lround(geometry.PointX(Scene.Current)));
        Painter.fillRect(QRect(x, plot.top(), 1, plot.height()), band);
    }
    const auto [first, last] = geometry.PointsBetween(plot.left(), plot.right() + 1);
    if (last - first + 1 <= plot.width())
        PaintSparse(Painter, geometry);
    else
        PaintDense(Painter, geometry);
    PaintMarkers(Painter, geometry, Scene);
    Painter.setClipping(false);
    PaintXLabels(Painter, geometry, Scene);
    Painter.restore();
}

QString ChartPainter::LimitLabel(double Mean, double SD, int K, const QLocale& Locale)
{
    constexpr int MostDecimals = 6;
    int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(SD))), 0, MostDecimals);
    const auto shownWith = [&](int Decimals) {
        for (int k = -3; k <= 3; ++k) {
            const double scaled = (Mean + k * SD) * std::pow(10.0, Decimals);
            if (std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, std::abs(scaled)))
                return false;
        }
        return true;
    };
    while (decimals > 0 && shownWith(decimals - 1))
        --decimals;
    return Locale.toString(Mean + K * SD, 'f', decimals);
}

void ChartPainter::PaintLimits(QPainter& Painter, const ChartGeometry& Geometry, const ChartScene& Scene)
{
    const QRect& plot = Geometry.Plot();
    const bool deviation = std::isfinite(Scene.SD) && Scene.SD > 0;
    const QFontMetrics metrics(Painter.font());
    int lastLabel = -metrics.height(); // the row of the label drawn last
    for (int k = 3; k >= -3; --k) {
        if (!deviation && k != 0)
            continue;
        const double value = Scene.Mean + k * Scene.SD;
        const int row = Geometry.Row(value);
        if (row < 0)
            continue;
        // With steps the lines are drawn piecewise (PaintSteps); the labels name the last step's.
        if (Scene.Steps.empty())
            Painter.fillRect(QRect(plot.left(), row, plot.width(), 1), QColor::fromRgba(LineColor(k)));
        if (row - lastLabel < metrics.height())
            continue;
        lastLabel = row;
        const QRect left(0, row - metrics.height() / 2, plot.left() - 6, metrics.height());
        const QRect right(plot.right() + 6, row - metrics.height() / 2, Painter.device()->width(), metrics.height());
        Painter.setPen(QColor::fromRgba(LabelColor));
        // A label too long for the margin would lose its first digits: it is shortened to six digits instead.
        QString label = deviation ? LimitLabel(Scene.Mean, Scene.SD, k, Scene.Locale) : QString();
        if (label.isEmpty() || metrics.horizontalAdvance(label) > left.width())
            label = Scene.Locale.toString(value, 'g', 6);
        Painter.drawText(left, Qt::AlignRight | Qt::AlignVCenter, label);
        Painter.setPen(QColor::fromRgba(LineColor(k)).darker(130));
        Painter.drawText(right, Qt::AlignLeft | Qt::AlignVCenter, LineName(k));
    }
    // The unit heads the column of the lines' values, in the legend's row.
    if (!Scene.LimitUnit.isEmpty()) {
        const QRect head(0, 3, plot.left() - 6, metrics.height());
        Painter.setPen(QColor::fromRgba(LabelColor));
        Painter.drawText(head, Qt::AlignRight | Qt::AlignVCenter, metrics.elidedText(Scene.LimitUnit, Qt::ElideRight, head.width()));
    }
}

void ChartPainter::PaintSparse(QPainter& Painter, const ChartGeometry& Geometry)
{
    const JudgedSeries& Series = Geometry.Series();
    const QRect& plot = Geometry.Plot();
    auto [first, last] = Geometry.PointsBetween(plot.left(), plot.right() + 1);
    // One record beyond each edge, so the line runs out of the plot instead of stopping short.
    first = std::max(first - 1, 0);
    last = std::min(last + 1, Series.Count() - 1);
    QPolygonF line;
    line.reserve(last - first + 1);
    for (int record = first; record <= last; ++record) {
        const double value = Series.Plotted(record);
        if (!std::isnan(value))
            line.append(QPointF(Geometry.PointX(record), Geometry.Y(value)));
    }
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.setPen(QPen(QColor::fromRgba(ChartColors::Line), 1));
    Painter.drawPolyline(line);
    Painter.setRenderHint(QPainter::Antialiasing, false);
}

void ChartPainter::PaintDense(QPainter& Painter, const ChartGeometry& Geometry)
{
    const JudgedSeries& Series = Geometry.Series();
    const QRect& plot = Geometry.Plot();
    const auto [first, last] = Geometry.PointsBetween(plot.left(), plot.right() + 1);
    const int columns = plot.width();
    constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> lowest(static_cast<std::size_t>(columns), unset), highest(lowest.size(), unset);
    std::vector<double> entry(lowest.size(), unset), exit(lowest.size(), unset);
    const double* values = Series.PlottedValues().data();
    const double* xs = Series.Xs().empty() ? nullptr : Series.Xs().data();
    const double scale = Geometry.Scale();
    const double origin = Geometry.First();
    for (int record = first; record <= last; ++record) {
        const double value = values[record];
        if (std::isnan(value))
            continue;
        const double at = xs ? xs[record] : record;
        const auto column = static_cast<std::size_t>(std::clamp(static_cast<int>((at - origin) * scale), 0, columns - 1));
        if (std::isnan(entry[column])) {
            entry[column] = lowest[column] = highest[column] = value;
        } else {
            lowest[column] = std::min(lowest[column], value);
            highest[column] = std::max(highest[column], value);
        }
        exit[column] = value;
    }
    std::vector<QLineF> lines;
    lines.reserve(static_cast<std::size_t>(columns) * 2);
    double previousX = 0, previousY = unset;
    for (int column = 0; column < columns; ++column) {
        const auto at = static_cast<std::size_t>(column);
        if (std::isnan(entry[at]))
            continue;
        const double x = plot.left() + column + 0.5;
        if (!std::isnan(previousY))
            lines.emplace_back(previousX, previousY, x, Geometry.Y(entry[at]));
        lines.emplace_back(x, Geometry.Y(lowest[at]), x, Geometry.Y(highest[at]));
        previousX = x;
        previousY = Geometry.Y(exit[at]);
    }
    Painter.setPen(QPen(QColor::fromRgba(ChartColors::Line), 1));
    Painter.drawLines(lines.data(), static_cast<int>(lines.size()));
}

void ChartPainter::PaintMarkers(QPainter& Painter, const ChartGeometry& Geometry, const ChartScene& Scene)
{
    const JudgedSeries& series = *Scene.Series;
    const QRect& plot = Geometry.Plot();
    const std::pair<int, int> range = Geometry.PointsBetween(plot.left() - 8, plot.right() + 9);
    const double textY = Geometry.TextY();
    auto y = [&](int Record) {
        const double value = series.Plotted(Record);
        return std::isnan(value) ? textY : Geometry.Y(value);
    };

    // Every point gets a marker once they stand far enough apart; otherwise only the flagged ones do.
    if (Geometry.PointSpacing() >= 4) {
        for (int record = range.first; record <= range.second; ++record)
            if (series.Kind(record) == vkNumber && series.Worst(record) == rsOff)
                SpriteOf(PointSprite).Draw(Painter, Geometry.PointX(record), Geometry.Y(series.Plotted(record)));
    }
    MarkerCells cells(plot);
    const auto [textFirst, textLast] = Visible(series.TextPoints(), range);
    for (auto record = textFirst; record != textLast; ++record)
        if (cells.Claim(Geometry.PointX(*record), textY, 1))
            SpriteOf(TextSprite).Draw(Painter, Geometry.PointX(*record), textY);
    const auto [flaggedFirst, flaggedLast] = Visible(series.Flagged(), range);
    for (const TRuleSeverity severity : {rsWarn, rsReject}) {
        const auto level = static_cast<std::uint8_t>(static_cast<int>(severity) + 1);
        for (auto record = flaggedFirst; record != flaggedLast; ++record) {
            if (series.Worst(*record) != severity || series.Kind(*record) != vkNumber)
                continue;
            const double x = Geometry.PointX(*record), pointY = y(*record);
            if (cells.Claim(x, pointY, level))
                SeveritySprite(severity).Draw(Painter, x, pointY);
        }
    }
    for (const int record : Scene.Marked)
        if (record >= range.first && record <= range.second)
            SpriteOf(MarkedSprite).Draw(Painter, Geometry.PointX(record), y(record));
    if (Scene.Current >= range.first && Scene.Current <= range.second)
        SpriteOf(CurrentSprite).Draw(Painter, Geometry.PointX(Scene.Current), y(Scene.Current));
}

void ChartPainter::PaintXLabels(QPainter& Painter, const ChartGeometry& Geometry, const ChartScene& Scene)
{
    const QRect& plot = Geometry.Plot();
    const JudgedSeries& series = Geometry.Series();
    const int count = series.Count();
    const QFontMetrics metrics(Painter.font());
    const int deviceWidth = Painter.device()->width();
    const int gap = 2 * metrics.averageCharWidth();
    std::vector<Tick> ticks;
    if (series.Axis == TXAxis::Time) {
        ticks = TimeTicks(Geometry.First(), Geometry.Last(), Geometry.Scale(), series.TimeOfDay, metrics, Scene.Locale);
    } else {
        // Labels stand far enough apart that a long one keeps its text whole and a
        // visible gap to the next; one record's text stands for all.
        const double first = std::max(Geometry.First(), 0.0);
        const int sample = Scene.Label && count > 0
            ? metrics.horizontalAdvance(Scene.Label(static_cast<int>(std::min(first, count - 1.0))))
            : metrics.horizontalAdvance(QString::number(count));
        const double spacing = std::max<double>(PixelsPerLabel, std::min(sample, MaxLabelWidth) + gap);
        const double step = NiceStep(spacing / Geometry.Scale());
        const double start = std::ceil(first / step) * step;
        for (double at = start; at <= std::min(Geometry.Last(), count - 1.0); at += step) {
            const int record = static_cast<int>(at);
            ticks.push_back({double(record), Scene.Label ? Scene.Label(record) : Scene.Locale.toString(record + 1)});
        }
    }
    const int room = series.Axis == TXAxis::Time ? deviceWidth : MaxLabelWidth;
    for (const Tick& tick : ticks) {
        const int x = static_cast<int>(std::lround(Geometry.X(tick.X)));
        if (x < plot.left() || x > plot.right() + 1)
            continue;
        const QString text = metrics.elidedText(tick.Text, Qt::ElideRight, room);
        const int width = metrics.horizontalAdvance(text) + 2;
        // A label the picture would cut at its edge is left out; its tick stays.
        Painter.setPen(QColor::fromRgba(FrameColor));
        Painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 4);
        if (x - width / 2 < 0 || x + width - width / 2 > deviceWidth)
            continue;
        Painter.setPen(QColor::fromRgba(LabelColor));
        Painter.drawText(QRect(x - width / 2, plot.bottom() + 6, width, metrics.height()), Qt::AlignCenter, text);
    }
}

namespace {

// Candidate steps of a time axis, shortest first: seconds, or months when Months > 0.
struct TimeStep {
    double Seconds;
    int Months;
};

constexpr TimeStep TimeSteps[] = {
    {60, 0},        {300, 0},        {900, 0},        {1800, 0},      {3600, 0},      {3 * 3600, 0},
    {6 * 3600, 0},  {12 * 3600, 0},  {86400, 0},      {2 * 86400, 0}, {7 * 86400, 0}, {14 * 86400, 0},
    {0, 1},         {0, 2},          {0, 3},          {0, 6},         {0, 12},        {0, 24},
    {0, 60},        {0, 120},        {0, 600},
};

QDateTime AsWritten(double Seconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(Seconds * 1000)), QTimeZone::utc());
}

} // namespace

std::vector<ChartPainter::Tick> ChartPainter::TimeTicks(double First, double Last, double Scale, bool TimeOfDay,
                                                        const QFontMetrics& Metrics, const QLocale& Locale)
{
    const QString dateFormat = Locale.dateFormat(QLocale::ShortFormat);
    const int gap = 2 * Metrics.averageCharWidth();
    std::vector<Tick> ticks;
    if (!(Last > First) || !(Scale > 0))
        return ticks;
    for (const TimeStep& step : TimeSteps) {
        if (step.Months == 0 && step.Seconds < 86400 && !TimeOfDay)
            continue;
        const double shortest = step.Months ? step.Months * 28 * 86400.0 : step.Seconds;
        if (shortest * Scale < 3 * gap)
            continue;
        ticks.clear();
        if (step.Months == 0) {
            const double start = std::ceil(First / step.Seconds) * step.Seconds;
            QDate previous;
            for (double at = start; at <= Last && ticks.size() < 1000; at += step.Seconds) {
                const QDateTime moment = AsWritten(at);
                QString text;
                if (step.Seconds >= 86400) {
                    text = Locale.toString(moment.date(), dateFormat);
                } else {
                    text = Locale.toString(moment.time(), QStringLiteral("HH:mm"));
                    if (moment.date() != previous)
                        text = Locale.toString(moment.date(), dateFormat) + QLatin1Char(' ') + text;
                }
                previous = moment.date();
                ticks.push_back({at, text});
            }
        } else {
            QDate month = AsWritten(First).date();
            month = QDate(month.year(), month.month(), 1);
            if (AsWritten(First) > QDateTime(month, QTime(0, 0), QTimeZone::utc()))
                month = month.addMonths(1);
            while ((month.year() * 12 + month.month() - 1) % step.Months != 0)
                month = month.addMonths(1);
            const QString format = step.Months >= 12 ? QStringLiteral("yyyy") : QStringLiteral("MMM yyyy");
            for (;; month = month.addMonths(step.Months)) {
                const double at = static_cast<double>(QDateTime(month, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
                if (at > Last || ticks.size() >= 1000)
                    break;
                ticks.push_back({at, Locale.toString(month, format)});
            }
        }
        // The step fits when every label keeps a gap to its neighbours.
        bool fits = true;
        for (std::size_t i = 1; i < ticks.size() && fits; ++i) {
            const double room = (ticks[i].X - ticks[i - 1].X) * Scale;
            const double half = (Metrics.horizontalAdvance(ticks[i].Text) + Metrics.horizontalAdvance(ticks[i - 1].Text)) / 2.0;
            fits = room >= half + gap;
        }
        if (fits && !ticks.empty())
            return ticks;
    }
    return ticks;
}

QString ChartPainter::ValueTitle(const JudgedSeries& Series)
{
    QString title = QString::fromStdString(Series.Field.empty() ? Series.Name : Series.Field);
    if (!Series.Unit.empty())
        title += QStringLiteral(" (%1)").arg(QString::fromStdString(Series.Unit));
    return title;
}

QString ChartPainter::XTitle(const JudgedSeries& Series)
{
    if (Series.Axis == TXAxis::Time)
        return Series.XField.empty() ? QStringLiteral("Date") : QString::fromStdString(Series.XField);
    return QStringLiteral("Record");
}

void ChartPainter::PaintTitles(QPainter& Painter, QSize Size, const ChartGeometry& Geometry, const ChartScene& Scene)
{
    static const JudgedSeries none;
    const JudgedSeries& series = Scene.Series ? *Scene.Series : none;
    const QRect& plot = Geometry.Plot();
    const QFontMetrics metrics(Painter.font());
    Painter.setPen(QColor::fromRgba(LabelColor));
    Painter.drawText(QRect(plot.left(), Size.height() - metrics.height() - 2, plot.width(), metrics.height()),
                     Qt::AlignCenter, XTitle(series));
    QString valueTitle = ValueTitle(series);
    if (valueTitle.isEmpty())
        return;
    // A short plot (the bench window's three levels) has no room for the unit: the name alone,
    // rather than a name cut inside its unit.
    if (metrics.horizontalAdvance(valueTitle) > plot.height() && !series.Unit.empty())
        valueTitle = QString::fromStdString(series.Field.empty() ? series.Name : series.Field);
    Painter.save();
    Painter.translate(4, plot.center().y());
    Painter.rotate(-90);
    Painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignCenter,
                     metrics.elidedText(valueTitle, Qt::ElideRight, plot.height()));
    Painter.restore();
}

void ChartPainter::PaintLegend(QPainter& Painter, QSize Size, const ChartScene& Scene)
{
    struct Entry {
        SpriteKind Kind;
        QString Text;
    };
    std::vector<Entry> entries{{PointSprite, QStringLiteral("no rule failed")},
                               {WarnSprite, QStringLiteral("warning")},
                               {RejectSprite, QStringLiteral("reject")}};
    if (Scene.Series && !Scene.Series->TextPoints().empty())
        entries.push_back({TextSprite, QStringLiteral("not a number")});
    if (Scene.ShowsSelection) {
        entries.push_back({MarkedSprite, QStringLiteral("in the failure shown")});
        entries.push_back({CurrentSprite, QStringLiteral("selected")});
    }
    const QFontMetrics metrics(Painter.font());
    int x = ChartGeometry::PlotArea(Size).left();
    const int y = 3 + metrics.height() / 2;
    Painter.setPen(QColor::fromRgba(LabelColor));
    for (const Entry& entry : entries) {
        const int width = 18 + metrics.horizontalAdvance(entry.Text);
        if (x + width > Size.width())
            break;
        SpriteOf(entry.Kind).Draw(Painter, x + 6, y);
        Painter.drawText(QRect(x + 16, y - metrics.height() / 2, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         entry.Text);
        x += width + 12;
    }
}

std::pair<double, double> ChartPainter::ValueRange(const ChartScene& Scene)
{
    static const JudgedSeries none;
    const JudgedSeries& series = Scene.Series ? *Scene.Series : none;
    std::pair<double, double> range = ChartGeometry::ValueRange(series, Scene.Mean, Scene.SD);
    for (const ChartScene::TargetStep& step : Scene.Steps) {
        const std::pair<double, double> stepRange = ChartGeometry::ValueRange(series, step.Mean, step.SD);
        range = {std::min(range.first, stepRange.first), std::max(range.second, stepRange.second)};
    }
    return range;
}

void ChartPainter::PaintSteps(QPainter& Painter, const ChartGeometry& Geometry, const ChartScene& Scene)
{
    const QRect& plot = Geometry.Plot();
    const double right = plot.right() + 1;
    for (std::size_t i = 0; i < Scene.Steps.size(); ++i) {
        const ChartScene::TargetStep& step = Scene.Steps[i];
        // The first step reaches back to the plot's left edge, the last on to its right edge.
        const double from = i == 0 ? plot.left() : std::max<double>(plot.left(), Geometry.X(step.X));
        const double to = i + 1 < Scene.Steps.size() ? std::min(right, Geometry.X(Scene.Steps[i + 1].X)) : right;
        if (to <= from || !(std::isfinite(step.SD) && step.SD > 0))
            continue;
        const int x0 = static_cast<int>(std::lround(from)), x1 = static_cast<int>(std::lround(to));
        for (int k = -3; k <= 3; ++k) {
            const int row = Geometry.Row(step.Mean + k * step.SD);
            if (row >= 0)
                Painter.fillRect(QRect(x0, row, std::max(x1 - x0, 1), 1), QColor::fromRgba(LineColor(k)));
            // The riser to the next step's line, so that a change of targets reads as a step.
            if (i + 1 < Scene.Steps.size() && x1 <= plot.right()) {
                const ChartScene::TargetStep& next = Scene.Steps[i + 1];
                const double a = Geometry.Y(step.Mean + k * step.SD), b = Geometry.Y(next.Mean + k * next.SD);
                Painter.fillRect(QRectF(x1, std::min(a, b), 1, std::abs(b - a) + 1), QColor::fromRgba(LineColor(k)));
            }
        }
    }
}

void ChartPainter::PaintXMarkers(QPainter& Painter, const ChartGeometry& Geometry, const std::vector<ChartScene::XMarker>& Markers)
{
    for (const ChartScene::XMarker& marker : Markers)
        PaintXMarker(Painter, Geometry.Plot(), static_cast<int>(std::lround(Geometry.X(marker.X))), marker.Text);
}

void ChartPainter::PaintXMarker(QPainter& Painter, const QRect& Plot, int X, const QString& Text)
{
    if (X < Plot.left() || X > Plot.right())
        return;
    const QFontMetrics metrics(Painter.font());
    Painter.save();
    Painter.setPen(QPen(QColor::fromRgba(LabelColor), 1, Qt::DashLine));
    Painter.drawLine(X, Plot.top(), X, Plot.bottom());
    Painter.setPen(QColor::fromRgba(LabelColor));
    const int width = metrics.horizontalAdvance(Text) + 4;
    // The text stands right of its line, or left of it at the plot's right edge.
    const int left = X + 3 + width <= Plot.right() ? X + 3 : X - 3 - width;
    Painter.fillRect(QRect(left, Plot.top() + 1, width, metrics.height()), QColor::fromRgba(ChartColors::Background));
    Painter.drawText(QRect(left, Plot.top() + 1, width, metrics.height()), Qt::AlignCenter, Text);
    Painter.restore();
}

