// The verdicts on stdout, as CSV or as JSON Lines, through one large buffer.
#pragma once

#include "ValueSource.h"

#include "rules/SeriesJudge.h"

#include <cstdio>
#include <string>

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
    void AppendCsvField(const std::string& Text);
    void AppendJsonString(const std::string& Text);

    std::FILE* FOut;
    bool FJsonLines;
    bool FFailed = false;
    std::string FBuffer;
};
