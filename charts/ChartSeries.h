// The values a chart shows and the verdicts on them, read from one column at once.
#pragma once

#include "charts/DBLeveyJenningsChart.h"
#include "data/DB.h"
#include "rules/SeriesJudge.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class TDataSet;

// One column of a dataset as the chart draws it: the values record by record
// in browse order, the cells that hold no number, and the verdict of the
// series judge on every record. Records are 0-based rows of the browse order.
class ChartSeries {
public:
    // What Judge uses besides the values.
    struct Settings {
        long double Mean = 0;
        long double StandardDeviation = 0;
        int RunSize = 20;
        bool SkipEmpty = false;
        std::array<TRuleSeverity, TDBLeveyJenningsChart::RuleCount + 1> Severities{}; // entry n is rule n
    };

    // Reads column FieldIndex of every row the dataset shows (the record being
    // inserted included), without moving its cursor. The verdicts are cleared.
    void Load(const TDataSet& DataSet, int FieldIndex);
    // Reads one row again (the record being edited); false when the row's cell kind or value did not change.
    bool Reload(const TDataSet& DataSet, int FieldIndex, int Record);
    void Clear();
    // Judges the numbers and empty cells, leaving text cells out.
    void Judge(const Settings& With);

    int Count() const { return static_cast<int>(FValues.size()); }
    // The value to draw: NaN for cells not drawn (empty and text).
    double Plotted(int Record) const { return FValues[static_cast<std::size_t>(Record)]; }
    const std::vector<double>& PlottedValues() const { return FValues; }
    TValueKind Kind(int Record) const { return static_cast<TValueKind>(FKinds[static_cast<std::size_t>(Record)]); }
    const std::string& Text(int Record) const;
    TRuleMask Failed(int Record) const { return FFailed.empty() ? 0 : FFailed[static_cast<std::size_t>(Record)]; }
    TRuleSeverity Worst(int Record) const
    {
        return FWorst.empty() ? rsOff : static_cast<TRuleSeverity>(FWorst[static_cast<std::size_t>(Record)]);
    }
    std::vector<int> Participants(int Record, int RuleNo) const;

    // Records with a failure of a judged rule, ascending.
    const std::vector<int>& Flagged() const { return FFlagged; }
    // Records whose cell is text, ascending.
    const std::vector<int>& TextRecords() const { return FTextRecords; }
    int FailureCount(int RuleNo) const { return FFailureCounts.at(static_cast<std::size_t>(RuleNo)); }
    int SeverityCount(TRuleSeverity Severity) const { return FSeverityCounts[Severity]; }

    // Smallest and largest number; both NaN when there is none.
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }

private:
    // Classifies one stored value into Kind and the value drawn.
    static std::uint8_t Classify(const TValue& Stored, double& Plotted);
    void UpdateRange();

    std::vector<double> FValues;       // per record; NaN when not drawn
    std::vector<std::uint8_t> FKinds;  // per record, a TValueKind
    std::vector<int> FTextRecords;     // records holding text, ascending
    std::vector<std::string> FTexts;   // their text, in the same order
    std::vector<TRuleMask> FFailed;    // per record once judged
    std::vector<std::uint8_t> FWorst;  // per record once judged, a TRuleSeverity
    std::vector<int> FFlagged;
    SeriesJudgeSettings FSettings;     // as the latest Judge used them
    std::array<int, TDBLeveyJenningsChart::RuleCount + 1> FFailureCounts{};
    std::array<int, 3> FSeverityCounts{};
    double FMinimum = std::numeric_limits<double>::quiet_NaN();
    double FMaximum = std::numeric_limits<double>::quiet_NaN();
};
