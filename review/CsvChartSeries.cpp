#include "CsvChartSeries.h"

#include "model/JudgedSeries.h"
#include "model/TimeAxis.h"
#include "sources/CsvReader.h"
#include "sources/InputError.h"
#include "sources/ValueSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The lines of the file at Path, at least as many as its records: room for every point at once,
// where a series that grows by doubling would hold half as much again meanwhile.
std::size_t LineCount(const std::string& Path)
{
    std::FILE* file = std::fopen(Path.c_str(), "rb");
    if (!file)
        return 0;
    std::size_t lines = 1;
    std::vector<char> block(1 << 16);
    while (const std::size_t read = std::fread(block.data(), 1, block.size(), file))
        lines += static_cast<std::size_t>(std::count(block.data(), block.data() + read, '\n'));
    std::fclose(file);
    return lines;
}

bool SameAscii(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return (X >= 'A' && X <= 'Z' ? X + 32 : X) == (Y >= 'A' && Y <= 'Z' ? Y + 32 : Y);
           });
}

} // namespace

bool ReadCsvChartSeries(const std::string& Path, const std::string& Field, JudgedSeries& Series, std::string& FieldName)
{
    OpenedInput input = OpenInput(Path);
    if (!input.Csv)
        return false;
    CsvReader reader(input.Name, std::move(input.Csv));
    const std::vector<std::string>& header = reader.Header();
    const std::string wanted = Field.empty() ? "Value" : Field;
    const auto named = std::find_if(header.begin(), header.end(), [&](const std::string& Name) { return SameAscii(Name, wanted); });
    if (named == header.end())
        return false;
    const auto value = static_cast<std::size_t>(named - header.begin());
    FieldName = *named;

    // The columns that may hold moments: every field so far a date or time. The first of them is
    // the one the document takes; its moments are kept while it may be the one.
    std::vector<bool> moments(header.size(), true);
    moments[value] = false;
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t kept = None;
    std::vector<double> times;

    const std::size_t lines = LineCount(Path);
    Series.Clear();
    Series.Axis = TXAxis::Record;
    Series.TimeOfDay = false;
    Series.XField.clear();
    Series.Reserve(lines);
    bool anyNumber = false;
    std::size_t records = 0;
    while (reader.Next()) {
        const auto fields = reader.Fields();
        const std::string_view text = TrimBlanks(fields[value]);
        double number = 0;
        if (text.empty()) {
            Series.AddEmpty();
        } else {
            try {
                if (!reader.Number(text, header[value], number))
                    return false;
            } catch (const EInputError&) {
                return false; // numbers of both decimal marks: no float field for the document
            }
            Series.AddNumber(number);
            anyNumber = true;
        }
        for (std::size_t column = 0; column < fields.size(); ++column) {
            if (!moments[column])
                continue;
            const std::optional<TimeValue> moment = ParseTimeText(TrimBlanks(fields[column]));
            if (!moment) {
                moments[column] = false;
                continue;
            }
            if (kept == None && records == 0) {
                kept = column;
                times.reserve(lines);
            }
            if (kept == column)
                times.push_back(moment->Seconds);
        }
        if (kept != None && !moments[kept]) {
            // The column of moments is none after all: another one may be, whose moments are gone.
            if (std::find(moments.begin(), moments.end(), true) != moments.end())
                return false;
            kept = None;
            times = {};
        }
        ++records;
    }
    if (records == 0 || !anyNumber)
        return false;
    if (kept != None) {
        if (!MakesTimeAxis(times))
            return false;
        const bool timeOfDay = HasTimeOfDay(times);
        Series.SetTimes(std::move(times), timeOfDay);
        Series.XField = header[kept];
    }
    return true;
}
