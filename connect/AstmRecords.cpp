#include "AstmRecords.h"

#include <cctype>
#include <vector>

namespace {

struct AstmDelimiters {
    char Field = '|';
    char Repeat = '\\';
    char Component = '^';
    char Escape = '&';
};

std::vector<std::string_view> Records(std::string_view Text)
{
    std::vector<std::string_view> records;
    std::size_t start = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = Text.size();
        if (end > start)
            records.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

std::string Unescape(std::string_view Text, const AstmDelimiters& Delimiters)
{
    std::string text;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == Delimiters.Escape && i + 2 < Text.size() && Text[i + 2] == Delimiters.Escape) {
            const char code = Text[i + 1];
            const char meant = code == 'F' ? Delimiters.Field : code == 'S' ? Delimiters.Component : code == 'R' ? Delimiters.Repeat
                               : code == 'E'                                ? Delimiters.Escape
                                                                            : 0;
            if (meant) {
                text += meant;
                i += 2;
                continue;
            }
        }
        text += Text[i];
    }
    return text;
}

// One record; Value(n, c) is component c of field n, R-3 being Value(3).
class AstmRecord {
public:
    AstmRecord(std::string_view Text, const AstmDelimiters& Delimiters) : FText(Text), FDelimiters(Delimiters) {}
    char Type() const { return FText.front(); }
    std::string Value(std::size_t Field, std::size_t Component = 1) const
    {
        const std::string_view field = DelimitedField(FText, FDelimiters.Field, Field);
        return Unescape(DelimitedField(DelimitedField(field, FDelimiters.Repeat, 1), FDelimiters.Component, Component), FDelimiters);
    }

private:
    std::string_view FText;
    AstmDelimiters FDelimiters;
};

bool IsDelimiter(char C) { return C > ' ' && C < 127 && !std::isalnum(static_cast<unsigned char>(C)); }

AstmDelimiters ReadDelimiters(std::string_view Header)
{
    if (Header.size() < 5 || Header[0] != 'H')
        throw InstrumentMessageError("H", 0, "the message does not begin with an H record");
    const AstmDelimiters delimiters{Header[1], Header[2], Header[3], Header[4]};
    const std::string_view signs = Header.substr(1, 4);
    for (std::size_t i = 0; i < 4; ++i)
        if (!IsDelimiter(signs[i]) || signs.substr(0, i).find(signs[i]) != std::string_view::npos)
            throw InstrumentMessageError("H", 2, "the delimiters are not four distinct signs");
    return delimiters;
}

} // namespace

bool AstmMessageComplete(std::string_view Text)
{
    if (Text.empty() || (Text.back() != '\r' && Text.back() != '\n'))
        return false;
    // Only the last record is looked at: a message of many frames is asked this at each.
    const std::size_t end = Text.find_last_not_of("\r\n");
    if (end == std::string_view::npos)
        return false;
    const std::size_t start = Text.find_last_of("\r\n", end);
    const std::string_view last = Text.substr(start == std::string_view::npos ? 0 : start + 1);
    return last[0] == 'L' && (last.size() == 1 || !std::isalnum(static_cast<unsigned char>(last[1])));
}

InstrumentMessage ReadAstmMessage(std::string_view Text)
{
    const std::vector<std::string_view> records = Records(Text);
    if (records.empty())
        throw InstrumentMessageError("H", 0, "an empty message");
    const AstmDelimiters delimiters = ReadDelimiters(records.front());
    const AstmRecord header(records.front(), delimiters);
    InstrumentMessage message;
    message.Type = "ASTM";
    message.Sender = header.Value(5);
    bool inOrder = false, control = false, ended = false;
    std::string specimen;
    for (std::size_t i = 1; i < records.size() && !ended; ++i) {
        const AstmRecord record(records[i], delimiters);
        const std::string type(1, record.Type());
        switch (record.Type()) {
        case 'P':
            inOrder = false;
            break;
        case 'O':
            inOrder = true;
            specimen = record.Value(3);
            control = record.Value(12) == "Q";
            if (control && specimen.empty())
                throw InstrumentMessageError("O", 3, "a control order without a specimen");
            break;
        case 'R': {
            if (!inOrder)
                throw InstrumentMessageError("R", 0, "an R record before any O record");
            if (!control) {
                ++message.PatientResults;
                break;
            }
            InstrumentResult result;
            result.Control = specimen;
            result.Test = record.Value(3, 4);
            if (result.Test.empty())
                result.Test = record.Value(3, 1);
            if (result.Test.empty())
                throw InstrumentMessageError("R", 3, "no test code");
            const std::string value = record.Value(4);
            if (!InstrumentNumber(value, result.Value))
                throw InstrumentMessageError("R", 4, "'" + value.substr(0, 40) + "' is not a number");
            result.Unit = record.Value(5);
            result.Operator = record.Value(11);
            std::string time = record.Value(13);
            if (time.empty())
                time = header.Value(14);
            result.Time = InstrumentTime(time);
            if (result.Time.empty())
                throw InstrumentMessageError("R", 13, time.empty() ? "no time" : "'" + time.substr(0, 40) + "' is not a time");
            result.Instrument = CheckedInstrument(record.Value(14), "R", 14);
            if (result.Instrument.empty())
                result.Instrument = CheckedInstrument(message.Sender, "H", 5);
            message.Results.push_back(std::move(result));
            break;
        }
        case 'C':
        case 'M':
        case 'Q':
        case 'S':
            break;
        case 'L':
            ended = true;
            break;
        case 'H':
            throw InstrumentMessageError("H", 0, "a second H record before the L record");
        default:
            throw InstrumentMessageError(type, 0, "'" + type + "' is not a record type");
        }
    }
    if (!ended)
        throw InstrumentMessageError("L", 0, "the message has no L record");
    return message;
}

std::string AstmControlPart(std::string_view Text)
{
    const std::vector<std::string_view> records = Records(Text);
    if (records.empty())
        return {};
    const AstmDelimiters delimiters = ReadDelimiters(records.front());
    std::string kept;
    bool control = true; // the records under the last O (none yet: the header's)
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AstmRecord record(records[i], delimiters);
        if (record.Type() == 'P')
            control = false;
        else if (record.Type() == 'O')
            control = record.Value(12) == "Q";
        if (i == 0 || record.Type() == 'L' || (control && record.Type() != 'P'))
            kept.append(records[i]).push_back('\r');
    }
    return kept;
}
