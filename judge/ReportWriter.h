// The verdicts on stdout, as CSV or as JSON Lines, through one large buffer.
#pragma once

#include "ValueSource.h"

#include "rules/SeriesJudge.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class ReportWriter {
public:
    // Writes to Out, which stays open; the CSV header goes out at once.
    ReportWriter(std::FILE* Out, bool JsonLines);
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void Write(const Record& Row, RuleSet Failed);
    // Writes out what is buffered; false when the output failed.
    bool Finish();

private:
    void Flush();
    // Room for Size more bytes at FUsed.
    void Reserve(std::size_t Size);
    void Append(std::string_view Text);
    void AppendNumber(double Value);
    void AppendNumber(long long Value);
    // A number as CSV and as JSON; text quoted as each needs it.
    void AppendCsv(const StoredItem& Item, const std::string& Text);
    void AppendJson(const StoredItem& Item, const std::string& Text);

    std::FILE* FOut;
    bool FJsonLines;
    bool FFailed = false;
    std::vector<char> FBuffer;
    std::size_t FUsed = 0;
};
