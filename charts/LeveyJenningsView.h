// The widget of a Levey-Jennings chart: paints it and turns mouse and keys into moves and views.
#pragma once

#include <QPoint>
#include <QWidget>

class TDBLeveyJenningsChart;

// Paints its chart and handles the user's input: a click on a point makes its
// record current, the wheel zooms along x around the mouse, a drag pans,
// Home or R shows the whole series, and hovering a point shows its tooltip.
class LeveyJenningsView : public QWidget {
    Q_OBJECT

public:
    explicit LeveyJenningsView(TDBLeveyJenningsChart* Chart);

    // Forgets the chart; called by the chart's destructor before the widget goes.
    void Detach() { FChart = nullptr; }
    // The record whose tooltip is showing, or -1.
    int Hover() const { return FHover; }
    // Forgets the hovered record (its record went away).
    void ClearHover();

    // The record whose point lies within Radius pixels of Position (the nearest), or -1.
    int RecordNear(QPoint Position, int Radius) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void SetHover(int Record, QPoint GlobalPosition);

    TDBLeveyJenningsChart* FChart;
    QPoint FPressPosition;     // where the left button went down
    double FPressFirst = 0;    // the visible range when it did
    double FPressLast = 0;
    bool FPressed = false;
    bool FDragging = false;    // the press moved far enough to pan
    int FHover = -1;
};
