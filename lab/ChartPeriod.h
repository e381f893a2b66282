// Which runs the bench window's charts show: this month, the last 30 days,
// the lot in use, everything, or a range of days the user picks. No Qt.
#pragma once

#include "store/QcModel.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class PeriodKind { ThisMonth, Last30Days, LotInUse, Everything, Range };

// A period as the user chooses it; it is made concrete at a moment by ChartPeriod::At.
struct PeriodChoice {
    PeriodKind Kind = PeriodKind::Everything;
    std::chrono::sys_days From{}; // Range: the first day shown
    std::chrono::sys_days To{};   // Range: the last day shown (From when it is earlier)
    bool operator==(const PeriodChoice&) const = default;
};

// A period at a moment: the runs it holds and the time the charts span for it.
// Times are as the lab's clock writes them (run times are kept as written, no zone).
class ChartPeriod {
public:
    // Every run; the charts span the runs.
    ChartPeriod() = default;
    // Choice at Now (the lab's clock); LotInUse holds the runs of Lot.
    static ChartPeriod At(const PeriodChoice& Choice, std::chrono::sys_seconds Now, std::string Lot);

    bool Holds(const QcRunRecord& Run) const;
    // The x range (seconds) the charts show, when the period fixes one (a month, 30 days, a range of
    // days): a run outside it never moves the scale. Without one the charts span the runs it holds.
    std::optional<std::pair<double, double>> Frame() const;

private:
    std::optional<std::chrono::sys_seconds> FBegin; // held from here on
    std::optional<std::chrono::sys_seconds> FEnd;   // held up to here, not including it
    std::optional<std::string> FLot;                // held when of this lot
};

// The period a scope's charts open on before one was chosen for its store:
// the last 30 days at Now when any of Runs lies in them, else the lot in use
// (Lot) when it has runs, else everything; so that a store whose runs are
// older than a month opens on charts that show them.
PeriodChoice FirstPeriodOf(const std::vector<QcRunRecord>& Runs, std::chrono::sys_seconds Now, const std::string& Lot);

// Now as the lab's clock (local time) reads it, in the form run times are kept.
std::chrono::sys_seconds LabClockNow();
