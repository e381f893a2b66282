#include "ChartPeriod.h"

#include "StoredRun.h"

#include <algorithm>
#include <ctime>

using namespace std::chrono;

ChartPeriod ChartPeriod::At(const PeriodChoice& Choice, sys_seconds Now, std::string Lot)
{
    ChartPeriod period;
    const sys_days today = floor<days>(Now);
    switch (Choice.Kind) {
    case PeriodKind::ThisMonth: {
        const year_month month = year_month_day(today).year() / year_month_day(today).month();
        period.FBegin = sys_days{month / day(1)};
        period.FEnd = sys_days{(month + months(1)) / day(1)};
        break;
    }
    case PeriodKind::Last30Days:
        period.FBegin = today - days(29);
        period.FEnd = today + days(1);
        break;
    case PeriodKind::LotInUse:
        period.FLot = std::move(Lot);
        break;
    case PeriodKind::Everything:
        break;
    case PeriodKind::Range:
        period.FBegin = Choice.From;
        period.FEnd = std::max(Choice.From, Choice.To) + days(1);
        break;
    }
    return period;
}

bool ChartPeriod::Holds(const QcRunRecord& Run) const
{
    if (FLot && Run.Lot != *FLot)
        return false;
    if (!FBegin && !FEnd)
        return true;
    const sys_seconds time = RunTime(Run);
    return (!FBegin || time >= *FBegin) && (!FEnd || time < *FEnd);
}

std::optional<std::pair<double, double>> ChartPeriod::Frame() const
{
    if (!FBegin || !FEnd)
        return std::nullopt;
    return std::pair{static_cast<double>(FBegin->time_since_epoch().count()), static_cast<double>(FEnd->time_since_epoch().count())};
}

PeriodChoice FirstPeriodOf(const std::vector<QcRunRecord>& Runs, sys_seconds Now, const std::string& Lot)
{
    for (const PeriodKind kind : {PeriodKind::Last30Days, PeriodKind::LotInUse}) {
        const ChartPeriod period = ChartPeriod::At({kind}, Now, Lot);
        if (std::any_of(Runs.begin(), Runs.end(), [&](const QcRunRecord& Run) { return period.Holds(Run); }))
            return {kind};
    }
    return {PeriodKind::Everything};
}

sys_seconds LabClockNow()
{
    const std::time_t seconds = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const year_month_day date{year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                              day(static_cast<unsigned>(local.tm_mday))};
    return sys_days{date} + hours(local.tm_hour) + minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
}
