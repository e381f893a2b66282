#include "ReportWriter.h"

#include "NumberText.h"

#include <cmath>

namespace {
constexpr std::size_t FlushAt = 1 << 16;
}

ReportWriter::ReportWriter(std::FILE* Out, bool JsonLines) : FOut(Out), FJsonLines(JsonLines)
{
    FBuffer.reserve(FlushAt + 4096);
    if (!FJsonLines)
        FBuffer += "key,value,rules\n";
}

void ReportWriter::Flush()
{
    if (!FBuffer.empty() && std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut) != FBuffer.size())
        FFailed = true;
    FBuffer.clear();
}

bool ReportWriter::Finish()
{
    Flush();
    if (std::fflush(FOut) != 0)
        FFailed = true;
    return !FFailed;
}

void ReportWriter::AppendCsvField(const std::string& Text)
{
    if (Text.find_first_of(",\"\r\n") == std::string::npos) {
        FBuffer += Text;
        return;
    }
    FBuffer += '"';
    for (char c : Text) {
        if (c == '"')
            FBuffer += '"';
        FBuffer += c;
    }
    FBuffer += '"';
}

void ReportWriter::AppendJsonString(const std::string& Text)
{
    static const char hex[] = "0123456789abcdef";
    FBuffer += '"';
    for (char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            FBuffer += '\\';
            FBuffer += c;
        } else if (c == '\n') {
            FBuffer += "\\n";
        } else if (c == '\r') {
            FBuffer += "\\r";
        } else if (c == '\t') {
            FBuffer += "\\t";
        } else if (byte < 0x20) {
            FBuffer += "\\u00";
            FBuffer += hex[byte >> 4];
            FBuffer += hex[byte & 15];
        } else {
            FBuffer += c;
        }
    }
    FBuffer += '"';
}

void ReportWriter::Write(const Record& Row, RuleSet Failed)
{
    if (FJsonLines) {
        FBuffer += "{\"key\":";
        switch (Row.KeyType) {
        case Record::KeyKind::Number: FBuffer += Row.Key; break;
        case Record::KeyKind::Text: AppendJsonString(Row.Key); break;
        case Record::KeyKind::Null: FBuffer += "null"; break;
        }
        FBuffer += ",\"value\":";
        if (!Row.Value)
            FBuffer += "null";
        else if (std::isinf(*Row.Value))
            FBuffer += *Row.Value > 0 ? "1e999" : "-1e999"; // JSON has no infinity; readers take these as one
        else
            AppendNumber(FBuffer, *Row.Value);
        FBuffer += ",\"rules\":[";
        for (int n = 1, written = 0; n <= RuleSet::RuleCount; ++n)
            if (Failed.Contains(n)) {
                if (written++)
                    FBuffer += ',';
                FBuffer += static_cast<char>('0' + n);
            }
        FBuffer += "]}\n";
    } else {
        AppendCsvField(Row.Key);
        FBuffer += ',';
        AppendCsvField(Row.ValueText);
        FBuffer += ',';
        const std::string rules = Failed.ToString();
        if (rules.find(',') != std::string::npos) {
            FBuffer += '"';
            FBuffer += rules;
            FBuffer += '"';
        } else {
            FBuffer += rules;
        }
        FBuffer += '\n';
    }
    if (FBuffer.size() >= FlushAt)
        Flush();
}
