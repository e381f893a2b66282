// Which part of a series a chart shows along x.
#pragma once

#include <utility>

// The visible x range of a chart in record units, where record r sits at x = r.
// The whole series of Count records is [-0.5, Count - 0.5]; a range never
// leaves it and never spans less than MinimumSpan records (unless the series
// is shorter). Follows a series that grows or shrinks: a view of the whole
// series stays one.
class ChartViewport {
public:
    static constexpr double MinimumSpan = 5;

    double First() const { return FFirst; }
    double Last() const { return FLast; }
    double Span() const { return FLast - FFirst; }
    bool Whole() const { return FWhole; }

    // The series now has Count records.
    void SetCount(int Count);
    void Reset();
    void Show(double First, double Last);
    // Zooms by Factor (below 1 zooms in) keeping x = Anchor where it is.
    void Zoom(double Factor, double Anchor);
    // Moves the range by Distance records.
    void Pan(double Distance);
    // Moves the range the least so that Record is inside it with a margin.
    void Reveal(int Record);

private:
    std::pair<double, double> Whole(int Count) const { return {-0.5, Count - 0.5}; }
    // Clamps [First, Last] into the series, keeping its span where it fits.
    void Place(double First, double Last);

    int FCount = 0;
    double FFirst = -0.5;
    double FLast = -0.5;
    bool FWhole = true; // showing the whole series
};
