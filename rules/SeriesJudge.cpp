#include "SeriesJudge.h"

#include <algorithm>

std::vector<int> RuleSet::Numbers() const
{
    std::vector<int> numbers;
    for (int n = 1; n <= RuleCount; ++n)
        if (Contains(n))
            numbers.push_back(n);
    return numbers;
}

std::string RuleSet::ToString() const
{
    std::string text;
    for (int n = 1; n <= RuleCount; ++n)
        if (Contains(n)) {
            if (!text.empty())
                text += ',';
            text += static_cast<char>('0' + n);
        }
    return text;
}

SeriesJudge::SeriesJudge(const SeriesJudgeSettings& Settings)
    : FSettings(Settings),
      FLower1(Settings.Mean - Settings.StandardDeviation),
      FUpper1(Settings.Mean + Settings.StandardDeviation),
      FLower2(Settings.Mean - 2 * Settings.StandardDeviation),
      FUpper2(Settings.Mean + 2 * Settings.StandardDeviation),
      FLower3(Settings.Mean - 3 * Settings.StandardDeviation),
      FUpper3(Settings.Mean + 3 * Settings.StandardDeviation)
{
}

// The rule-by-rule history reads of the component become running state: the
// latest ordinals beyond each 2 SD limit (R-4s wants the nearest one inside
// the run, 2-2s the one just before) and the lengths of the runs of values
// beyond 1 SD and on each side of the mean (4-1s wants 5, 10x wants 11).
// The tests are written exactly as the component writes them, so that a NaN
// is judged the same way too.
RecordVerdict SeriesJudge::Push(std::optional<double> Value)
{
    FOppositeDistance = 0;
    RecordVerdict verdict;
    if (!Value && FSettings.SkipEmpty) {
        verdict.Skipped = true;
        return verdict;
    }
    const long double c = Value.value_or(0.0);
    const std::uint64_t t = FJudged;
    const bool above2 = c > FUpper2;
    const bool below2 = c < FLower2;
    const bool within1 = c >= FLower1 && c <= FUpper1;
    const bool aboveMean = c > FSettings.Mean;
    const bool belowMean = c < FSettings.Mean;

    FBeyond1Streak = within1 ? 0 : FBeyond1Streak + 1;
    FAboveMeanStreak = aboveMean ? FAboveMeanStreak + 1 : 0;
    FBelowMeanStreak = belowMean ? FBelowMeanStreak + 1 : 0;

    unsigned bits = 0;
    if (above2 || below2)
        bits |= 1u << 0;
    if (c > FUpper3 || c < FLower3)
        bits |= 1u << 1;
    if (t >= 1 && ((above2 && FLastAbove2 == t - 1) || (below2 && FLastBelow2 == t - 1)))
        bits |= 1u << 2;
    if (FSettings.RunSize > 1 && (above2 || below2)) {
        const auto run = static_cast<std::uint64_t>(FSettings.RunSize) - 1; // earlier values in the run
        std::uint64_t found = None;
        if (above2 && FLastBelow2 != None && t - FLastBelow2 <= run)
            found = FLastBelow2;
        if (below2 && FLastAbove2 != None && t - FLastAbove2 <= run && (found == None || FLastAbove2 > found))
            found = FLastAbove2;
        if (found != None) {
            bits |= 1u << 3;
            FOppositeDistance = t - found;
        }
    }
    if (FBeyond1Streak >= 5)
        bits |= 1u << 4;
    if ((aboveMean && FAboveMeanStreak >= 11) || (belowMean && FBelowMeanStreak >= 11))
        bits |= 1u << 5;

    if (above2)
        FLastAbove2 = t;
    if (below2)
        FLastBelow2 = t;
    ++FJudged;
    verdict.Failed = RuleSet::FromBits(static_cast<std::uint8_t>(bits)) & FSettings.EnabledRules;
    if (!verdict.Failed.Contains(4))
        FOppositeDistance = 0;
    return verdict;
}

std::size_t SeriesJudgement::JudgedBefore(std::size_t Record, std::uint64_t Distance) const
{
    if (!FSkipEmpty)
        return Record - static_cast<std::size_t>(Distance);
    const auto at = std::lower_bound(FJudgedRecords.begin(), FJudgedRecords.end(), Record);
    return *(at - static_cast<std::ptrdiff_t>(Distance));
}

std::vector<std::size_t> SeriesJudgement::Participants(std::size_t Record, int RuleNo) const
{
    std::vector<std::size_t> records;
    if (Record >= FVerdicts.size() || !FVerdicts[Record].Failed.Contains(RuleNo))
        return records;
    auto before = [&](std::uint64_t count) {
        for (std::uint64_t distance = count; distance >= 1; --distance)
            records.push_back(JudgedBefore(Record, distance));
    };
    switch (RuleNo) {
    case 3:
        before(1);
        break;
    case 4: {
        const auto at = std::lower_bound(FOpposite.begin(), FOpposite.end(), std::pair<std::size_t, std::size_t>(Record, 0));
        records.push_back(at->second);
        break;
    }
    case 5:
        before(4);
        break;
    case 6:
        before(10);
        break;
    default:
        break;
    }
    return records;
}

SeriesJudgement JudgeSeries(std::span<const std::optional<double>> Values, const SeriesJudgeSettings& Settings)
{
    SeriesJudgement judgement;
    judgement.FSkipEmpty = Settings.SkipEmpty;
    judgement.FVerdicts.reserve(Values.size());
    SeriesJudge judge(Settings);
    for (std::size_t record = 0; record < Values.size(); ++record) {
        const RecordVerdict verdict = judge.Push(Values[record]);
        judgement.FVerdicts.push_back(verdict);
        if (Settings.SkipEmpty && !verdict.Skipped)
            judgement.FJudgedRecords.push_back(record);
        if (const std::uint64_t distance = judge.OppositeDistance()) {
            const std::size_t partner = Settings.SkipEmpty
                ? judgement.FJudgedRecords[judgement.FJudgedRecords.size() - 1 - static_cast<std::size_t>(distance)]
                : record - static_cast<std::size_t>(distance);
            judgement.FOpposite.emplace_back(record, partner);
        }
    }
    return judgement;
}
