// The bench window's charts painted at once, each into an image of its own on a worker thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

// What paints one chart of a given size (in device-independent pixels).
using ChartPaint = std::function<void(QPainter& Painter, QSize Size)>;

// One chart to paint into an image: its size, the pixel ratio of the screen it
// is shown on, the font and pen a painter on its widget starts with, and what paints it.
struct ChartJob {
    QSize Size;
    qreal PixelRatio = 1;
    QFont Font;
    QColor Pen = Qt::black;
    ChartPaint Paint;
    QImage Image; // filled in by PaintCharts
};

// Paints every job into its image, at once: the first in the calling thread,
// the others on Pool's threads (so put the one that takes longest first).
// Returns when every image is painted: the caller keeps whatever the jobs
// read (models, scenes) unchanged until then.
void PaintCharts(QThreadPool& Pool, std::vector<ChartJob>& Jobs);

// Shows charts on their widgets from images painted at once: the first paint
// of a widget whose image is missing or stale paints the images of every
// shown chart that needs one (PaintCharts), and each widget's paint then
// copies its image. The widgets keep their own paintEvent, which exports
// (print, SVG, PDF) and a widget outside the set still use.
class ChartImages : public QObject {
public:
    explicit ChartImages(QObject* Parent = nullptr);
    ~ChartImages() override;

    // Shows Widget from images Paint paints; Paint must paint what the widget's own paintEvent does.
    void Add(QWidget* Widget, ChartPaint Paint);
    void Remove(QWidget* Widget);
    // Every image is painted again before it is next shown (what the charts show changed).
    void Invalidate();
    // Paints the image of every shown chart that has none or a stale one.
    void PaintStale();
    // Every chart painted at Size at once, shown or not, in the order they were added.
    std::vector<QImage> PaintAll(QSize Size) const;
    // The image Widget is shown from (null when none is painted yet).
    QImage ImageOf(const QWidget* Widget) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct Chart {
        QPointer<QWidget> Widget;
        ChartPaint Paint;
        QImage Image;
        QFont Font;         // what Image was painted with
        bool Stale = true;
    };
    // Whether Chart's image shows its widget as it now is.
    static bool Fresh(const Chart& Shown);

    std::vector<Chart> FCharts;
    mutable QThreadPool FPainters; // the threads that paint the charts
};
