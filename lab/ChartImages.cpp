#include "ChartImages.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {

// A painter on a widget starts with its font and a pen of its text colour; one on an image does the same here.
void PaintOne(ChartJob& Job)
{
    const QSize pixels = (QSizeF(Job.Size) * Job.PixelRatio).toSize();
    Job.Image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    Job.Image.setDevicePixelRatio(Job.PixelRatio);
    QPainter painter(&Job.Image);
    painter.setFont(Job.Font);
    painter.setPen(Job.Pen);
    Job.Paint(painter, Job.Size);
}

} // namespace

void PaintCharts(QThreadPool& Pool, std::vector<ChartJob>& Jobs)
{
    if (Jobs.size() < 2) {
        for (ChartJob& job : Jobs)
            PaintOne(job);
        return;
    }
    // The first job in the calling thread, which is awake and has its caches warm: the caller puts its longest first.
    QFuture<void> others = QtConcurrent::map(&Pool, Jobs.begin() + 1, Jobs.end(), PaintOne);
    PaintOne(Jobs.front());
    others.waitForFinished();
}

ChartImages::ChartImages(QObject* Parent) : QObject(Parent)
{
    // Three threads besides the caller's paint the usual four charts, and stay while the charts do:
    // a new thread would start with cold font and glyph caches.
    FPainters.setMaxThreadCount(3);
    FPainters.setExpiryTimeout(-1);
}

ChartImages::~ChartImages() = default;

void ChartImages::Add(QWidget* Widget, ChartPaint Paint)
{
    Remove(Widget);
    FCharts.push_back({Widget, std::move(Paint), {}, {}, true});
    Widget->installEventFilter(this);
}

void ChartImages::Remove(QWidget* Widget)
{
    const auto gone = std::remove_if(FCharts.begin(), FCharts.end(), [&](const Chart& Each) { return Each.Widget == Widget; });
    if (gone != FCharts.end() && Widget)
        Widget->removeEventFilter(this);
    FCharts.erase(gone, FCharts.end());
}

void ChartImages::Invalidate()
{
    for (Chart& chart : FCharts)
        chart.Stale = true;
}

bool ChartImages::Fresh(const Chart& Shown)
{
    const QWidget& widget = *Shown.Widget;
    return !Shown.Stale && !Shown.Image.isNull() && Shown.Image.devicePixelRatio() == widget.devicePixelRatioF()
        && Shown.Image.deviceIndependentSize().toSize() == widget.size() && Shown.Font == widget.font();
}

void ChartImages::PaintStale()
{
    std::vector<ChartJob> jobs;
    std::vector<Chart*> painted;
    for (Chart& chart : FCharts) {
        if (!chart.Widget || !chart.Widget->isVisible() || Fresh(chart))
            continue;
        QWidget& widget = *chart.Widget;
        jobs.push_back({widget.size(), widget.devicePixelRatioF(), widget.font(),
                        widget.palette().color(widget.foregroundRole()), chart.Paint, {}});
        painted.push_back(&chart);
    }
    PaintCharts(FPainters, jobs);
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        painted[index]->Image = std::move(jobs[index].Image);
        painted[index]->Font = jobs[index].Font;
        painted[index]->Stale = false;
    }
}

std::vector<QImage> ChartImages::PaintAll(QSize Size) const
{
    std::vector<ChartJob> jobs;
    for (const Chart& chart : FCharts)
        if (chart.Widget)
            jobs.push_back({Size, 1, chart.Widget->font(), chart.Widget->palette().color(chart.Widget->foregroundRole()),
                            chart.Paint, {}});
    PaintCharts(FPainters, jobs);
    std::vector<QImage> images;
    for (ChartJob& job : jobs)
        images.push_back(std::move(job.Image));
    return images;
}

QImage ChartImages::ImageOf(const QWidget* Widget) const
{
    const auto chart = std::find_if(FCharts.begin(), FCharts.end(), [&](const Chart& Each) { return Each.Widget == Widget; });
    return chart == FCharts.end() ? QImage() : chart->Image;
}

bool ChartImages::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::Paint)
        return false;
    const auto chart = std::find_if(FCharts.begin(), FCharts.end(), [&](const Chart& Each) { return Each.Widget == Watched; });
    if (chart == FCharts.end())
        return false;
    QPainter painter(chart->Widget);
    // Only a raster device takes the image; a printer, an SVG or a PDF gets the widget's own vectors and text.
    if (painter.paintEngine()->type() != QPaintEngine::Raster) {
        painter.end();
        return false;
    }
    if (!Fresh(*chart))
        PaintStale();
    if (!Fresh(*chart)) { // not shown yet: the widget paints itself
        painter.end();
        return false;
    }
    painter.drawImage(QPoint(0, 0), chart->Image);
    return true;
}
