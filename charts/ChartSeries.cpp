#include "charts/ChartSeries.h"

#include "data/DataSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {
constexpr double NotDrawn = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t NotJudged = static_cast<std::size_t>(-1);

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
    FJudgedIndex.clear();
    FJudgedRecords.clear();
    FJudgement = {};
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
    SeriesJudgeSettings settings;
    settings.Mean = With.Mean;
    settings.StandardDeviation = With.StandardDeviation;
    settings.RunSize = With.RunSize;
    settings.SkipEmpty = With.SkipEmpty;
    RuleSet enabled;
    for (int rule = 1; rule <= TDBLeveyJenningsChart::RuleCount; ++rule)
        enabled.Set(rule, With.Severities[static_cast<std::size_t>(rule)] != rsOff);
    settings.EnabledRules = enabled;

    // Text cells are left out of the series: their neighbours meet as if they were not there.
    const std::size_t records = FValues.size();
    std::vector<std::optional<double>> series;
    series.reserve(records - FTextRecords.size());
    FJudgedIndex.clear();
    FJudgedRecords.clear();
    if (!FTextRecords.empty()) {
        FJudgedIndex.assign(records, NotJudged);
        FJudgedRecords.reserve(records - FTextRecords.size());
    }
    for (std::size_t record = 0; record < records; ++record) {
        switch (FKinds[record]) {
        case vkNumber: series.emplace_back(FValues[record]); break;
        case vkEmpty: series.emplace_back(std::nullopt); break;
        default: continue;
        }
        if (!FJudgedIndex.empty()) {
            FJudgedIndex[record] = FJudgedRecords.size();
            FJudgedRecords.push_back(static_cast<int>(record));
        }
    }
    FJudgement = JudgeSeries(series, settings);

    FFailed.assign(records, 0);
    FWorst.assign(records, rsOff);
    FFlagged.clear();
    FFailureCounts.fill(0);
    FSeverityCounts.fill(0);
    const std::vector<RecordVerdict>& verdicts = FJudgement.Verdicts();
    for (std::size_t judged = 0; judged < verdicts.size(); ++judged) {
        const RuleSet failed = verdicts[judged].Failed;
        if (failed.Empty())
            continue;
        const std::size_t record = FJudgedRecords.empty() ? judged : static_cast<std::size_t>(FJudgedRecords[judged]);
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
    if (Record < 0 || Record >= static_cast<int>(FFailed.size()))
        return records;
    const std::size_t judged = FJudgedIndex.empty() ? static_cast<std::size_t>(Record)
                                                    : FJudgedIndex[static_cast<std::size_t>(Record)];
    if (judged == NotJudged)
        return records;
    for (const std::size_t index : FJudgement.Participants(judged, RuleNo))
        records.push_back(FJudgedRecords.empty() ? static_cast<int>(index) : FJudgedRecords[index]);
    return records;
}
