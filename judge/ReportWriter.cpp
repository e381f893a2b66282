#include "ReportWriter.h"

#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t FlushAt = 1 << 16;
constexpr std::size_t NumberRoom = NumberTextRoom; // the longest shortest text of a double or a long long

// A short text padded to a fixed size, so that it copies without a call.
struct ShortText {
    char Text[40] = {};
    std::size_t Length = 0;
};

constexpr ShortText Padded(std::string_view Text)
{
    ShortText padded;
    padded.Length = std::min(Text.size(), sizeof padded.Text);
    for (std::size_t i = 0; i < padded.Length; ++i)
        padded.Text[i] = Text[i];
    return padded;
}

// Writes Magnitude in decimal to end at End, two digits at a time from a
// table from the last digit back.
template <typename Unsigned>
inline void PutDigits(char* End, Unsigned Magnitude)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    while (Magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(Magnitude % 100) * 2;
        Magnitude /= 100;
        End -= 2;
        std::memcpy(End, pairs + pair, 2);
    }
    if (Magnitude >= 10)
        std::memcpy(End - 2, pairs + static_cast<std::size_t>(Magnitude) * 2, 2);
    else
        End[-1] = static_cast<char>('0' + Magnitude);
}

// Writes Value in decimal at Out and returns the end; Out has room for a
// sign and 20 digits.
inline char* PutInteger(char* Out, long long Value)
{
    static constexpr auto powers = [] {
        std::array<unsigned long long, 20> table{};
        unsigned long long power = 1;
        for (unsigned long long& entry : table) {
            entry = power;
            power *= 10;
        }
        return table;
    }();
    unsigned long long magnitude = static_cast<unsigned long long>(Value);
    if (Value < 0) {
        *Out++ = '-';
        magnitude = 0 - magnitude;
    }
    // floor(log10(2) * bits) is the digit count, or one less.
    const auto estimate = static_cast<std::size_t>((std::bit_width(magnitude | 1) * 1233) >> 12);
    char* const end = Out + std::max<std::size_t>(estimate + (magnitude >= powers[estimate]), 1);
    // Most keys and values fit 32 bits, whose division by 100 is cheaper.
    if (magnitude <= UINT32_MAX)
        PutDigits(end, static_cast<std::uint32_t>(magnitude));
    else
        PutDigits(end, magnitude);
    return end;
}

// Writes the shortest text of Value at Out and returns the end; Out has room
// for NumberRoom bytes. A whole number of less than six digits is written in
// plain digits, as the shortest text would be, without the general (slower)
// conversion; -0 keeps its sign.
inline char* PutReal(char* Out, double Value)
{
    const bool negativeZero = Value == 0 && std::signbit(Value);
    if (Value > -100000 && Value < 100000 && Value == static_cast<double>(static_cast<long long>(Value)) && !negativeZero)
        return PutInteger(Out, static_cast<long long>(Value));
    return WriteNumber(Out, Value);
}

// The length of the well-formed UTF-8 sequence at Text[At], or 0 when the
// byte there starts none.
std::size_t Utf8Length(std::string_view Text, std::size_t At)
{
    const auto byte = [&](std::size_t Offset) { return At + Offset < Text.size() ? static_cast<unsigned char>(Text[At + Offset]) : 0u; };
    const auto follows = [&](std::size_t Offset, unsigned Low = 0x80, unsigned High = 0xBF) {
        return byte(Offset) >= Low && byte(Offset) <= High;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const bool second = lead == 0xE0 ? follows(1, 0xA0) : lead == 0xED ? follows(1, 0x80, 0x9F) : follows(1);
        return second && follows(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const bool second = lead == 0xF0 ? follows(1, 0x90) : lead == 0xF4 ? follows(1, 0x80, 0x8F) : follows(1);
        return second && follows(2) && follows(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

ReportWriter::ReportWriter(std::FILE* Out, bool JsonLines, std::string_view Header) : FOut(Out), FJsonLines(JsonLines), FBuffer(FlushAt + 4096)
{
    Append(Header);
}

std::string ReportWriter::TakeText()
{
    std::string text(FBuffer.data(), FUsed);
    FUsed = 0;
    return text;
}

void ReportWriter::Flush()
{
    if (!FOut)
        return;
    if (FUsed && std::fwrite(FBuffer.data(), 1, FUsed, FOut) != FUsed)
        FFailed = true;
    FUsed = 0;
}

bool ReportWriter::Finish()
{
    Flush();
    if (FOut && std::fflush(FOut) != 0)
        FFailed = true;
    return !FFailed;
}

// Out of line, so that the appends that reserve stay small.
[[gnu::noinline]] void ReportWriter::Grow(std::size_t Size)
{
    FBuffer.resize(FUsed + Size + RowRoom);
}

void ReportWriter::Append(std::string_view Text)
{
    Reserve(Text.size());
    std::memcpy(FBuffer.data() + FUsed, Text.data(), Text.size());
    FUsed += Text.size();
}

void ReportWriter::AppendNumber(double Value)
{
    Reserve(NumberRoom);
    char* const out = FBuffer.data() + FUsed;
    FUsed += static_cast<std::size_t>(PutReal(out, Value) - out);
}

void ReportWriter::AppendNumber(long long Value)
{
    Reserve(NumberRoom);
    char* const out = FBuffer.data() + FUsed;
    FUsed += static_cast<std::size_t>(PutInteger(out, Value) - out);
}

void ReportWriter::AppendCsv(const StoredItem& Item, const std::string& Text)
{
    switch (Item.Type) {
    case StoredItem::Kind::Null:
        return;
    case StoredItem::Kind::Integer:
        return AppendNumber(Item.Integer);
    case StoredItem::Kind::Real:
        return AppendNumber(Item.Real);
    case StoredItem::Kind::Text:
        break;
    }
    AppendCsvText(Text);
}

void ReportWriter::AppendCsvText(std::string_view Text)
{
    if (std::none_of(Text.begin(), Text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }))
        return Append(Text);
    std::string quoted = "\"";
    for (char c : Text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    Append(quoted);
}

void ReportWriter::AppendJson(const StoredItem& Item, const std::string& Text)
{
    switch (Item.Type) {
    case StoredItem::Kind::Null:
        return Append("null");
    case StoredItem::Kind::Integer:
        return AppendNumber(Item.Integer);
    case StoredItem::Kind::Real:
        if (std::isinf(Item.Real))
            return Append(Item.Real > 0 ? "1e999" : "-1e999"); // JSON has no infinity; readers take these as one
        return AppendNumber(Item.Real);
    case StoredItem::Kind::Text:
        break;
    }
    AppendJsonText(Text);
}

void ReportWriter::AppendJsonText(std::string_view Text)
{
    static const char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (std::size_t at = 0; at < Text.size(); ++at) {
        const char c = Text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // JSON is UTF-8: a byte that is not part of a UTF-8 sequence is
            // taken as Latin-1, the likeliest other encoding of a lab's file.
            const std::size_t length = Utf8Length(Text, at);
            if (length == 0) {
                quoted += "\\u00";
                quoted += hex[byte >> 4];
                quoted += hex[byte & 15];
            } else {
                quoted.append(Text, at, length);
                at += length - 1;
            }
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (byte < 0x20) {
            quoted += "\\u00";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 15];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    Append(quoted);
}

void ReportWriter::AppendJsonValue(const Record& Row)
{
    if (Row.Value)
        AppendJson(StoredItem{Row.Stored.Type == StoredItem::Kind::Integer ? StoredItem::Kind::Integer : StoredItem::Kind::Real,
                              Row.Stored.Integer, *Row.Value},
                   {});
    else
        Append("null");
}

void ReportWriter::AppendRules(QcRuleSet Rules)
{
    if (FJsonLines) {
        Append("[");
        bool first = true;
        for (const QcRule rule : Rules) {
            Append(first ? "\"" : ",\"");
            Append(RuleName(rule));
            Append("\"");
            first = false;
        }
        Append("]");
        return;
    }
    if (Rules.Empty())
        return;
    // Each set's text once, as it is first met (in a run of many results few sets fail).
    static std::vector<std::string> texts(std::size_t{1} << QcRuleCount);
    std::string& text = texts[Rules.Bits()];
    if (text.empty()) {
        text = Rules.ToString();
        if (text.find(',') != std::string::npos)
            text = "\"" + text + "\"";
    }
    Append(text);
}

void ReportWriter::EndLine()
{
    Append("\n");
    if (FUsed >= FlushAt && FOut)
        Flush();
}

void ReportWriter::WriteRunRow(std::string_view Run, QcRuleSet Failed, RunVerdict Verdict)
{
    static constexpr ShortText verdicts[] = {Padded(",accept,"), Padded(",warn,"), Padded(",reject,")};
    AppendCsvText(Run);
    Reserve(0);
    const ShortText& verdict = verdicts[static_cast<std::size_t>(Verdict)];
    std::memcpy(FBuffer.data() + FUsed, verdict.Text, 16);
    FUsed += verdict.Length;
    if (!Failed.Empty())
        AppendRules(Failed);
    FBuffer[FUsed++] = '\n';
    if (FUsed >= FlushAt && FOut)
        Flush();
}

void ReportWriter::WriteSeriesRow(const Record& Row, QcRuleSet Failed, RunVerdict Verdict)
{
    static constexpr ShortText verdicts[] = {Padded(",accept,"), Padded(",warn,"), Padded(",reject,")};
    static_assert(RowRoom >= sizeof ShortText::Text + 16, "a row's padded rules, its verdict and its separators");
    // A text that reads as a number is kept without its blanks: it holds
    // nothing that needs quotes.
    const bool numericText = Row.Stored.Type == StoredItem::Kind::Text && Row.Value;
    if (Row.Key.Type == StoredItem::Kind::Integer && (numericText || Row.Stored.Type != StoredItem::Kind::Text)) {
        // The usual row, a whole-number key and a number, with one reservation.
        Reserve(2 * NumberRoom + (numericText ? Row.StoredText.size() : 0));
        char* const begin = FBuffer.data() + FUsed;
        char* out = PutInteger(begin, Row.Key.Integer);
        *out++ = ',';
        if (numericText) {
            std::memcpy(out, Row.StoredText.data(), Row.StoredText.size());
            out += Row.StoredText.size();
        } else if (Row.Stored.Type == StoredItem::Kind::Integer) {
            out = PutInteger(out, Row.Stored.Integer);
        } else if (Row.Stored.Type == StoredItem::Kind::Real) {
            out = PutReal(out, Row.Stored.Real);
        }
        FUsed += static_cast<std::size_t>(out - begin);
    } else {
        Reserve(RowRoom);
        AppendCsv(Row.Key, Row.KeyText);
        FBuffer[FUsed++] = ',';
        if (numericText)
            Append(Row.StoredText);
        else
            AppendCsv(Row.Stored, Row.StoredText);
    }
    const ShortText& verdict = verdicts[static_cast<std::size_t>(Verdict)];
    std::memcpy(FBuffer.data() + FUsed, verdict.Text, 16);
    FUsed += verdict.Length;
    if (!Failed.Empty())
        AppendRules(Failed);
    FBuffer[FUsed++] = '\n';
    if (FUsed >= FlushAt && FOut)
        Flush();
}
