#include "charts/LeveyJenningsView.h"

#include "charts/ChartGeometry.h"
#include "charts/ChartPainter.h"
#include "model/JudgedSeries.h"
#include "charts/ChartViewport.h"
#include "charts/DBLeveyJenningsChart.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <tuple>
#include <utility>

namespace {
constexpr int DragDistance = 4; // pixels the mouse moves before a press becomes a drag
constexpr int HitRadius = 8;    // how far from a point a click or hover still finds it
constexpr double ZoomPerStep = 0.8; // span factor per wheel step
} // namespace

LeveyJenningsView::LeveyJenningsView(TDBLeveyJenningsChart* Chart) : FChart(Chart)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LeveyJenningsView::paintEvent(QPaintEvent*)
{
    if (!FChart)
        return;
    QPainter painter(this);
    ChartPainter::Paint(painter, size(), FChart->Scene());
}

int LeveyJenningsView::RecordNear(QPoint Position, int Radius) const
{
    if (!FChart || FChart->RecordCount() == 0)
        return -1;
    const ChartGeometry geometry = FChart->Geometry(size());
    const JudgedSeries& series = FChart->Drawn();
    const auto [first, last] = geometry.PointsBetween(Position.x() - Radius, Position.x() + Radius);
    int nearest = -1;
    double best = double(Radius) * Radius;
    for (int record = first; record <= last; ++record) {
        const double value = series.Plotted(record);
        const double dx = geometry.PointX(record) - Position.x();
        const double dy = (std::isnan(value) ? geometry.TextY() : geometry.Y(value)) - Position.y();
        const double distance = dx * dx + dy * dy;
        if (distance <= best) {
            best = distance;
            nearest = record;
        }
    }
    return nearest;
}

void LeveyJenningsView::ClearHover()
{
    if (FHover < 0)
        return;
    FHover = -1;
    QToolTip::hideText();
    update();
}

void LeveyJenningsView::SetHover(int Record, QPoint GlobalPosition)
{
    if (Record == FHover)
        return;
    FHover = Record;
    if (Record >= 0 && FChart)
        QToolTip::showText(GlobalPosition, FChart->ToolTipText(Record), this);
    else
        QToolTip::hideText();
    update();
}

void LeveyJenningsView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !FChart) {
        QWidget::mousePressEvent(Event);
        return;
    }
    FPressed = true;
    FDragging = false;
    FPressPosition = Event->position().toPoint();
    std::tie(FPressFirst, FPressLast) = FChart->VisibleRange();
}

void LeveyJenningsView::mouseMoveEvent(QMouseEvent* Event)
{
    if (!FChart)
        return;
    const QPoint position = Event->position().toPoint();
    if (FPressed && (Event->buttons() & Qt::LeftButton)) {
        if (!FDragging && (position - FPressPosition).manhattanLength() >= DragDistance) {
            FDragging = true;
            SetHover(-1, {});
        }
        if (FDragging) {
            const double perPixel = (FPressLast - FPressFirst) / TDBLeveyJenningsChart::PlotArea(size()).width();
            const double shift = (FPressPosition.x() - position.x()) * perPixel;
            FChart->SetVisibleRange(FPressFirst + shift, FPressLast + shift);
        }
        return;
    }
    SetHover(RecordNear(position, HitRadius), Event->globalPosition().toPoint());
}

void LeveyJenningsView::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !FPressed || !FChart) {
        QWidget::mouseReleaseEvent(Event);
        return;
    }
    FPressed = false;
    if (std::exchange(FDragging, false))
        return;
    const int record = RecordNear(Event->position().toPoint(), HitRadius);
    if (record >= 0)
        FChart->MoveTo(record);
}

void LeveyJenningsView::wheelEvent(QWheelEvent* Event)
{
    const int delta = Event->angleDelta().y();
    if (!FChart || delta == 0) {
        Event->ignore();
        return;
    }
    const ChartGeometry geometry = FChart->Geometry(size());
    const double anchor = geometry.XAt(Event->position().x());
    FChart->FViewport->Zoom(std::pow(ZoomPerStep, delta / 120.0), anchor);
    FChart->Repaint();
    Event->accept();
}

void LeveyJenningsView::keyPressEvent(QKeyEvent* Event)
{
    if (FChart && (Event->key() == Qt::Key_Home || Event->key() == Qt::Key_R) && Event->modifiers() == Qt::NoModifier) {
        FChart->ResetView();
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void LeveyJenningsView::leaveEvent(QEvent* Event)
{
    SetHover(-1, {});
    QWidget::leaveEvent(Event);
}
