#include "CsvReaderCheck.h"

#include "sources/CsvReader.h"
#include "sources/InputError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct ModelRecord {
    long long Line = 0;
    std::vector<std::string> Fields;
};

// What a reading gave: the separator, the header and the records (the
// header first), and whether it was refused at the end.
struct Reading {
    char Separator = 0;
    std::vector<ModelRecord> Records;
    bool Refused = false;
    std::string Message;
};

// Hands out its text in reads of Step bytes.
class ChunkInput : public CsvInput {
public:
    ChunkInput(std::string_view Text, std::size_t Step) : FText(Text), FStep(Step) {}
    std::size_t Read(char* To, std::size_t Room) override
    {
        const std::size_t count = std::min({Room, FStep, FText.size()});
        std::copy_n(FText.data(), count, To);
        FText.remove_prefix(count);
        return count;
    }

private:
    std::string_view FText;
    std::size_t FStep;
};

bool LineEnd(char C)
{
    return C == '\n' || C == '\r';
}

// The separator: the most frequent of ',', ';' and tab outside quotes on the
// first line that is not blank; 0 when two are as frequent.
char ModelSeparator(std::string_view In)
{
    std::array<std::size_t, 3> counts{};
    bool quoted = false, started = false;
    for (const char c : In) {
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (LineEnd(c)) {
            if (started)
                break;
            continue;
        } else if (c == ',')
            ++counts[0];
        else if (c == ';')
            ++counts[1];
        else if (c == '\t')
            ++counts[2];
        started = true;
    }
    const std::size_t most = *std::max_element(counts.begin(), counts.end());
    if (most == 0)
        return ',';
    if (std::count(counts.begin(), counts.end(), most) > 1)
        return 0;
    return ",;\t"[std::find(counts.begin(), counts.end(), most) - counts.begin()];
}

// The rules restated a byte at a time over the whole input.
Reading ReadWithModel(std::string_view In)
{
    Reading reading;
    if (In.starts_with("\xEF\xBB\xBF"))
        In.remove_prefix(3);
    const char separator = ModelSeparator(In);
    if (separator == 0) {
        reading.Refused = true;
        return reading;
    }
    std::size_t i = 0;
    long long line = 1;
    const std::size_t n = In.size();
    bool header = true;
    std::size_t columns = 0;
    while (i < n) {
        ModelRecord record;
        record.Line = line;
        record.Fields.emplace_back();
        bool quotedAny = false;
        for (;;) {
            std::string& field = record.Fields.back();
            if (i < n && In[i] == '"') {
                quotedAny = true;
                ++i;
                for (;;) {
                    if (i >= n) {
                        reading.Refused = true;
                        return reading;
                    }
                    const char c = In[i++];
                    if (c == '"') {
                        if (i < n && In[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n' || (c == '\r' && !(i < n && In[i] == '\n')))
                        ++line;
                    field += c;
                }
                if (i < n && In[i] != separator && !LineEnd(In[i])) {
                    reading.Refused = true;
                    return reading;
                }
            } else {
                while (i < n && In[i] != separator && !LineEnd(In[i]))
                    field += In[i++];
            }
            if (i >= n)
                break;
            const char c = In[i++];
            if (c == separator) {
                record.Fields.emplace_back();
                continue;
            }
            if (c == '\r') {
                if (i < n && In[i] == '\n') {
                    ++i;
                } else if (i + 1 < n && In[i] == '\r' && In[i + 1] == '\n') {
                    reading.Refused = true;
                    return reading;
                }
            }
            break;
        }
        ++line;
        const bool blank = record.Fields.size() == 1 && record.Fields[0].empty() && !quotedAny;
        if (header) {
            if (blank)
                continue;
            header = false;
            record.Line = 1; // as the reader reports it
            reading.Separator = separator;
            columns = record.Fields.size();
        } else if (blank && columns > 1) {
            continue;
        } else if (record.Fields.size() != columns) {
            reading.Refused = true;
            return reading;
        }
        reading.Records.push_back(std::move(record));
    }
    if (header)
        reading.Refused = true; // no header row
    return reading;
}

std::string Show(std::string_view Text)
{
    return Quoted(std::string(Text));
}

// Reads In with the reader; numbers of the last column are checked as they come.
Reading ReadWithReader(std::unique_ptr<CsvInput> In, std::string& Problem)
{
    Reading reading;
    try {
        CsvReader reader("fuzz.csv", std::move(In));
        reading.Separator = reader.Separator();
        reading.Records.push_back({1, reader.Header()});
        while (reader.Next()) {
            ModelRecord record{reader.Line(), {reader.Fields().begin(), reader.Fields().end()}};
            const std::string_view text = reader.Fields().back();
            reading.Records.push_back(record);
            double value = 0;
            if (!reader.Number(text, "last", value))
                continue;
            const std::optional<double> number = value;
            // The value reads back from the field's text, by another parser.
            std::string_view trimmed = text;
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
                trimmed.remove_prefix(1);
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
                trimmed.remove_suffix(1);
            std::string c(trimmed);
            if (reader.Separator() == ';')
                std::replace(c.begin(), c.end(), ',', '.');
            if (reader.CNotation(text) != c)
                Problem += "line " + std::to_string(reader.Line()) + ": " + Show(text) + " in C notation is " + Show(reader.CNotation(text)) + "; ";
            char* end = nullptr;
            errno = 0;
            const double expected = std::strtod(c.c_str(), &end);
            if (end != c.c_str() + c.size() || expected != *number || (expected == 0 && std::signbit(expected) != std::signbit(*number)))
                Problem += "line " + std::to_string(reader.Line()) + ": " + Show(text) + " read as " + std::to_string(*number) + "; ";
        }
    } catch (const EInputError& error) {
        reading.Refused = true;
        reading.Message = error.what();
    }
    return reading;
}

std::string Describe(const Reading& R)
{
    std::string all = "separator " + std::to_string(R.Separator) + ":";
    for (const ModelRecord& record : R.Records) {
        all += " " + std::to_string(record.Line) + "[";
        for (const std::string& field : record.Fields)
            all += Show(field) + ",";
        all += "]";
    }
    return all + (R.Refused ? " refused: " + R.Message : "");
}

} // namespace

std::string CheckCsvReader(std::string_view Input)
{
    std::setlocale(LC_NUMERIC, "C");
    std::string problem;
    const Reading whole = ReadWithReader(std::make_unique<TextInput>(Input), problem);
    const std::size_t step = Input.empty() ? 1 : 1 + static_cast<unsigned char>(Input.back()) % 5;
    const Reading pieces = ReadWithReader(std::make_unique<ChunkInput>(Input, step), problem);
    if (Describe(whole) != Describe(pieces))
        problem += "read whole: " + Describe(whole) + "; in pieces: " + Describe(pieces) + "; ";
    if (whole.Refused && (whole.Message.find('\n') != std::string::npos || whole.Message.size() > 300))
        problem += "message not one short line: " + whole.Message + "; ";

    Reading model = ReadWithModel(Input);
    if (Input.size() < CsvReader::MaxRecordSize) {
        // A number with the other decimal mark stops the reader where the model reads on.
        if (whole.Message.find("with a decimal") != std::string::npos && model.Records.size() >= whole.Records.size()) {
            model.Records.resize(whole.Records.size());
            model.Refused = true;
        }
        Reading shown = whole;
        shown.Message.clear();
        if (Describe(shown) != Describe(model))
            problem += "reader: " + Describe(whole) + "; model: " + Describe(model) + "; ";
    }
    return problem;
}
