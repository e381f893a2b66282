#include "charts/ChartSeries.h"

#include "data/DataSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
constexpr double NotDrawn = std::numeric_limits<double>::quiet_NaN();

// The rows a dataset shows: its records, and the one being inserted.
int ShownRows(const TDataSet& DataSet)
{
    return DataSet.RecordCount() + (DataSet.State() == dsInsert ? 1 : 0);
}
} // namespace

std::uint8_t ChartSeries::Classify(const TValue& Stored, double& Plotted)
{
    if (const double* real = std::get_if<double>(&Stored)) {
        Plotted = *real;
        return vkNumber;
    }
    if (const std::int64_t* whole = std::get_if<std::int64_t>(&Stored)) {
        Plotted = static_cast<double>(*whole);
        return vkNumber;
    }
    Plotted = NotDrawn;
    return std::holds_alternative<std::string>(Stored) ? vkText : vkEmpty;
}

void ChartSeries::Clear()
{
    FValues.clear();
    FKinds.clear();
    FTextRecords.clear();
    FTexts.clear();
    FFailed.clear();
    FWorst.clear();
    FFlagged.clear();
    FFailureCounts.fill(0);
    FSeverityCounts.fill(0);
    FMinimum = FMaximum = NotDrawn;
}

void ChartSeries::Load(const TDataSet& DataSet, int FieldIndex)
{
    Clear();
    const int rows = ShownRows(DataSet);
    FValues.resize(static_cast<std::size_t>(rows));
    FKinds.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        const TValue stored = DataSet.ValueAt(row, FieldIndex);
        FKinds[at] = Classify(stored, FValues[at]);
        if (FKinds[at] == vkText) {
            FTextRecords.push_back(row);
            FTexts.push_back(std::get<std::string>(stored));
        }
    }
    UpdateRange();
}

bool ChartSeries::Reload(const TDataSet& DataSet, int FieldIndex, int Record)
{
    if (Record < 0 || Record >= Count() || ShownRows(DataSet) != Count())
        return false;
    const auto at = static_cast<std::size_t>(Record);
    const TValue stored = DataSet.ValueAt(Record, FieldIndex);
    double plotted = 0;
    const std::uint8_t kind = Classify(stored, plotted);
    const auto text = std::lower_bound(FTextRecords.begin(), FTextRecords.end(), Record);
    const bool wasText = text != FTextRecords.end() && *text == Record;
    const bool sameText = wasText && kind == vkText && FTexts[static_cast<std::size_t>(text - FTextRecords.begin())]
                                                           == std::get<std::string>(stored);
    if (kind == FKinds[at] && (kind == vkText ? sameText : kind == vkEmpty || plotted == FValues[at]))
        return false;
    const auto textAt = text - FTextRecords.begin();
    if (wasText) {
        FTextRecords.erase(text);
        FTexts.erase(FTexts.begin() + textAt);
    }
    if (kind == vkText) {
        FTextRecords.insert(FTextRecords.begin() + textAt, Record);
        FTexts.insert(FTexts.begin() + textAt, std::get<std::string>(stored));
    }
    FKinds[at] = kind;
    FValues[at] = plotted;
    UpdateRange();
    return true;
}

void ChartSeries::UpdateRange()
{
    FMinimum = FMaximum = NotDrawn;
    bool any = false;
    double lowest = 0, highest = 0;
    for (const double value : FValues) {
        if (std::isnan(value))
            continue;
        if (!any) {
            lowest = highest = value;
            any = true;
        }
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    if (any) {
        FMinimum = lowest;
        FMaximum = highest;
    }
}

const std::string& ChartSeries::Text(int Record) const
{
    static const std::string none;
    const auto text = std::lower_bound(FTextRecords.begin(), FTextRecords.end(), Record);
    if (text == FTextRecords.end() || *text != Record)
        return none;
    return FTexts[static_cast<std::size_t>(text - FTextRecords.begin())];
}

void ChartSeries::Judge(const Settings& With)
{
    FSettings = SeriesJudgeSettings{};
    FSettings.Mean = With.Mean;
    FSettings.StandardDeviation = With.StandardDeviation;
    FSettings.RunSize = With.RunSize;
    FSettings.SkipEmpty = With.SkipEmpty;
    RuleSet enabled;
    for (int rule = 1; rule <= TDBLeveyJenningsChart::RuleCount; ++rule)
        enabled.Set(rule, With.Severities[static_cast<std::size_t>(rule)] != rsOff);
    FSettings.EnabledRules = enabled;

    const std::size_t records = FValues.size();
    FFailed.assign(records, 0);
    FWorst.assign(records, rsOff);
    FFlagged.clear();
    FFailureCounts.fill(0);
    FSeverityCounts.fill(0);
    // Text cells are left out of the series: their neighbours meet as if they were not there.
    SeriesJudge judge(FSettings);
    for (std::size_t record = 0; record < records; ++record) {
        const std::uint8_t kind = FKinds[record];
        if (kind == vkText)
            continue;
        const RuleSet failed = judge.Push(kind == vkNumber ? std::optional<double>(FValues[record]) : std::nullopt).Failed;
        if (failed.Empty())
            continue;
        TRuleSeverity worst = rsOff;
        for (int rule = 1; rule <= TDBLeveyJenningsChart::RuleCount; ++rule) {
            if (!failed.Contains(rule))
                continue;
            ++FFailureCounts[static_cast<std::size_t>(rule)];
            worst = std::max(worst, With.Severities[static_cast<std::size_t>(rule)]);
        }
        FFailed[record] = failed.Bits();
        FWorst[record] = static_cast<std::uint8_t>(worst);
        ++FSeverityCounts[worst];
        FFlagged.push_back(static_cast<int>(record));
    }
}

std::vector<int> ChartSeries::Participants(int Record, int RuleNo) const
{
    std::vector<int> records;
    if (Record < 0 || Record >= static_cast<int>(FFailed.size())
        || !RuleSet::FromBits(FFailed[static_cast<std::size_t>(Record)]).Contains(RuleNo))
        return records;
    // A verdict depends only on the values of the last run before it (R-4s looks RunSize - 1
    // back, 10x ten), so the series is judged again over a window that ends at Record and
    // holds a few judged values more than that; the whole series when the window disagrees.
    const int wanted = std::max(FSettings.RunSize, 11) + 2;
    std::vector<int> window; // records, newest first
    int judged = 0;
    for (int record = Record; record >= 0 && judged < wanted; --record) {
        const auto kind = FKinds[static_cast<std::size_t>(record)];
        if (kind == vkText)
            continue;
        window.push_back(record);
        judged += kind == vkNumber || !FSettings.SkipEmpty;
    }
    std::reverse(window.begin(), window.end());
    auto judgeWindow = [&] {
        std::vector<std::optional<double>> values;
        values.reserve(window.size());
        for (const int record : window) {
            const auto at = static_cast<std::size_t>(record);
            values.push_back(FKinds[at] == vkNumber ? std::optional<double>(FValues[at]) : std::nullopt);
        }
        return JudgeSeries(values, FSettings);
    };
    SeriesJudgement judgement = judgeWindow();
    if (judgement.Verdicts().back().Failed.Bits() != FFailed[static_cast<std::size_t>(Record)]) {
        window.clear();
        for (int record = 0; record <= Record; ++record)
            if (FKinds[static_cast<std::size_t>(record)] != vkText)
                window.push_back(record);
        judgement = judgeWindow();
    }
    for (const std::size_t index : judgement.Participants(window.size() - 1, RuleNo))
        records.push_back(window[index]);
    return records;
}
