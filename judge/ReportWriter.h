// The verdicts on stdout, as CSV or as JSON Lines, through one large buffer.
#pragma once

#include "rules/RuleVocabulary.h"
#include "rules/SeriesJudge.h"
#include "sources/ValueSource.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class ReportWriter {
public:
    // Writes to Out, which stays open; Header (a CSV header line, or empty)
    // goes out first. With Out null the text is kept for TakeText.
    ReportWriter(std::FILE* Out, bool JsonLines, std::string_view Header);
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    bool JsonLines() const { return FJsonLines; }
    // A record of the series form, as CSV: key,value,verdict,rules (the
    // rules' names in the published order). For JSON Lines the caller writes
    // the line with the pieces below.
    void WriteSeriesRow(const Record& Row, QcRuleSet Failed, RunVerdict Verdict);
    // A run as CSV: run,verdict,rules.
    void WriteRunRow(std::string_view Run, QcRuleSet Failed, RunVerdict Verdict);
    // Writes out what is buffered; false when the output failed.
    bool Finish();
    // Without an output: the text written since the last call.
    std::string TakeText();

    // The pieces of a line. A number as CSV and as JSON; text quoted as each needs it.
    void Append(std::string_view Text);
    void AppendNumber(double Value);
    void AppendNumber(long long Value);
    void AppendCsv(const StoredItem& Item, const std::string& Text);
    void AppendCsvText(std::string_view Text);
    void AppendJson(const StoredItem& Item, const std::string& Text);
    void AppendJsonText(std::string_view Text);
    // A record's value as a JSON number (null when empty), whatever its stored text.
    void AppendJsonValue(const Record& Row);
    // The names of Rules, as CSV ("1-2s", "\"1-3s,R-4s\"") or as a JSON array.
    void AppendRules(QcRuleSet Rules);
    // Ends a line, writing out the buffer when it is full.
    void EndLine();

private:
    // Room for a row's separators and rules once its fields are written (each
    // field reserves its own room).
    static constexpr std::size_t RowRoom = 64;
    void Flush();
    // Room for Size more bytes at FUsed, and for a row's separators and rules after them.
    void Reserve(std::size_t Size)
    {
        if (FUsed + Size + RowRoom > FBuffer.size())
            Grow(Size);
    }
    void Grow(std::size_t Size);

    std::FILE* FOut;
    bool FJsonLines;
    bool FFailed = false;
    std::vector<char> FBuffer;
    std::size_t FUsed = 0;
};
