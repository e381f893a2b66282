#include "RunGrouper.h"

#include "core/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {

double DaysOf(const std::string& Time)
{
    TDateTime value = 0;
    return TryIsoToDateTime(Time, value) ? value : 0;
}

bool HasLevel(const GroupedRun& Run, const std::string& Level)
{
    return std::any_of(Run.Results.begin(), Run.Results.end(), [&](const QcEnteredResult& result) { return result.Level == Level; });
}

bool HasAll(const GroupedRun& Run, const std::vector<std::string>& Levels)
{
    return !Levels.empty() && std::all_of(Levels.begin(), Levels.end(), [&](const std::string& level) { return HasLevel(Run, level); });
}

} // namespace

bool RunGrouper::IsAgain(const OpenRun& Run, const MappedResult& Result)
{
    for (std::size_t i = 0; i < Run.Run.Results.size(); ++i)
        if (Run.Run.Results[i].Level == Result.Level && Run.Run.Results[i].Value == Result.Value && Run.Times[i] == Result.Time)
            return true;
    return false;
}

QcNewRun NewRunOf(const GroupedRun& Run)
{
    return {.Analyte = Run.Analyte, .Instrument = Run.Instrument, .Lot = Run.Lot, .Name = {}, .Time = Run.Time, .Results = Run.Results};
}

RunGrouper::RunGrouper(double WindowMinutes) : FWindowDays(WindowMinutes / (24 * 60)) {}

std::vector<GroupedRun> RunGrouper::Add(const std::vector<MappedResult>& Message, const LevelsOf& Levels, const std::string& Received)
{
    const double received = DaysOf(Received);
    const std::uint64_t message = ++FMessages;
    std::vector<GroupedRun> done;
    for (const MappedResult& result : Message) {
        const Key key{result.Analyte, result.Instrument, result.Lot};
        const double at = DaysOf(result.Time);
        auto open = FOpen.find(key);
        if (open != FOpen.end() && open->second.Message != message && IsAgain(open->second, result))
            continue;
        if (open != FOpen.end()) {
            const OpenRun& run = open->second;
            const bool joins = !HasLevel(run.Run, result.Level) && (run.Message == message || std::abs(at - run.Start) <= FWindowDays);
            if (!joins) {
                done.push_back(std::move(open->second.Run));
                FOpen.erase(open);
                open = FOpen.end();
            }
        }
        if (open == FOpen.end()) {
            OpenRun started;
            started.Run = {.Analyte = result.Analyte, .Instrument = result.Instrument, .Lot = result.Lot, .Time = result.Time,
                           .Operator = result.Operator, .Results = {}, .Complete = false, .Messages = {}};
            started.Start = at;
            started.Opened = received;
            started.Message = message;
            open = FOpen.emplace(key, std::move(started)).first;
        }
        GroupedRun& run = open->second.Run;
        run.Results.push_back({result.Level, result.Value});
        if (std::find(run.Messages.begin(), run.Messages.end(), message) == run.Messages.end())
            run.Messages.push_back(message);
        open->second.Times.push_back(result.Time);
        if (HasAll(run, Levels(result.Analyte, result.Lot))) {
            run.Complete = true;
            done.push_back(std::move(run));
            FOpen.erase(open);
        }
    }
    return done;
}

bool RunGrouper::Holds(std::uint64_t Number) const
{
    return std::any_of(FOpen.begin(), FOpen.end(), [&](const auto& open) {
        const std::vector<std::uint64_t>& messages = open.second.Run.Messages;
        return std::find(messages.begin(), messages.end(), Number) != messages.end();
    });
}

std::vector<GroupedRun> RunGrouper::Expire(const std::string& Now)
{
    const double now = DaysOf(Now);
    std::vector<GroupedRun> closed;
    for (auto open = FOpen.begin(); open != FOpen.end();) {
        if (now - open->second.Opened > FWindowDays) {
            closed.push_back(std::move(open->second.Run));
            open = FOpen.erase(open);
        } else {
            ++open;
        }
    }
    return closed;
}

std::vector<GroupedRun> RunGrouper::TakeAll()
{
    std::vector<GroupedRun> all;
    for (auto& [key, open] : FOpen)
        all.push_back(std::move(open.Run));
    FOpen.clear();
    return all;
}
