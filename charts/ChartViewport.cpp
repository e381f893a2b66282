#include "charts/ChartViewport.h"

#include <algorithm>
#include <tuple>

void ChartViewport::SetCount(int Count)
{
    FCount = std::max(Count, 0);
    if (FWhole)
        Reset();
    else
        Place(FFirst, FLast);
}

void ChartViewport::Reset()
{
    std::tie(FFirst, FLast) = Whole(FCount);
    FWhole = true;
}

void ChartViewport::Show(double First, double Last)
{
    if (Last < First)
        std::swap(First, Last);
    Place(First, Last);
}

void ChartViewport::Zoom(double Factor, double Anchor)
{
    Place(Anchor - (Anchor - FFirst) * Factor, Anchor + (FLast - Anchor) * Factor);
}

void ChartViewport::Pan(double Distance)
{
    Place(FFirst + Distance, FLast + Distance);
}

void ChartViewport::Reveal(int Record)
{
    if (FWhole || Record < 0 || Record >= FCount)
        return;
    const double margin = std::min(Span() / 10, 5.0);
    if (Record - margin < FFirst)
        Place(Record - margin, Record - margin + Span());
    else if (Record + margin > FLast)
        Place(Record + margin - Span(), Record + margin);
}

void ChartViewport::Place(double First, double Last)
{
    const auto [low, high] = Whole(FCount);
    const double whole = high - low;
    double span = std::max(Last - First, std::min(MinimumSpan, whole));
    if (span >= whole) {
        Reset();
        return;
    }
    const double middle = (First + Last) / 2;
    First = std::clamp(middle - span / 2, low, high - span);
    FFirst = First;
    FLast = First + span;
    FWhole = false;
}
