#include "CsvSource.h"

#include "JudgeError.h"
#include "NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

CsvReader::CsvReader(const std::string& File, std::unique_ptr<std::FILE, FileCloser> In, std::string_view Start)
    : FFile(File), FIn(std::move(In)), FBuffer(std::max<std::size_t>(1 << 16, Start.size()))
{
    std::copy(Start.begin(), Start.end(), FBuffer.begin());
    FEnd = Start.size();
    // A byte order mark before the header is no part of its first field.
    if (Start.starts_with("\xEF\xBB\xBF"))
        FAt = 3;
}

int CsvReader::Peek()
{
    if (FAt == FEnd) {
        FEnd = std::fread(FBuffer.data(), 1, FBuffer.size(), FIn.get());
        FAt = 0;
        if (FEnd == 0) {
            if (std::ferror(FIn.get()))
                throw InputError(FFile + ": cannot read: " + std::strerror(errno));
            return EOF;
        }
    }
    return static_cast<unsigned char>(FBuffer[FAt]);
}

int CsvReader::Get()
{
    const int c = Peek();
    if (c != EOF)
        ++FAt;
    if (c == '\n' || (c == '\r' && Peek() != '\n')) // LF, CRLF or a lone CR ends a line
        ++FLine;
    return c;
}

bool CsvReader::Next(std::vector<std::string>& Fields)
{
    for (;;) {
        if (Peek() == EOF)
            return false;
        FRecordLine = FLine;
        std::size_t count = 0;
        bool blank = true;
        for (;;) {
            if (count == Fields.size())
                Fields.emplace_back();
            std::string& field = Fields[count++];
            field.clear();
            int c = Get();
            if (c == '"') {
                blank = false;
                for (;;) {
                    c = Get();
                    if (c == EOF)
                        throw InputError(FFile + ", line " + std::to_string(FRecordLine) + ": a quoted field is not closed");
                    if (c == '"') {
                        if (Peek() != '"')
                            break;
                        Get();
                    }
                    field += static_cast<char>(c);
                }
                c = Get();
                while (c != ',' && c != '\n' && c != '\r' && c != EOF) // text after the closing quote is kept
                    field += static_cast<char>(c), c = Get();
            } else {
                while (c != ',' && c != '\n' && c != '\r' && c != EOF)
                    field += static_cast<char>(c), c = Get();
            }
            if (c == '\r' && Peek() == '\n')
                c = Get();
            if (c == ',') {
                blank = false;
                continue;
            }
            if (!field.empty())
                blank = false;
            break;
        }
        if (blank && !FKeepBlank)
            continue;
        Fields.resize(count);
        FBlank = blank;
        return true;
    }
}

namespace {

bool SameName(const std::string& A, const std::string& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](unsigned char a, unsigned char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
    });
}

// The order of SQLite's ORDER BY over mixed values: empty, then numbers, then text.
bool OrderedBefore(const std::string& A, const std::string& B)
{
    const std::string_view a = TrimBlanks(A), b = TrimBlanks(B);
    const std::optional<double> x = ParseFiniteDouble(a), y = ParseFiniteDouble(b);
    const int rankA = a.empty() ? 0 : x ? 1 : 2, rankB = b.empty() ? 0 : y ? 1 : 2;
    if (rankA != rankB)
        return rankA < rankB;
    if (rankA == 1)
        return *x < *y;
    return a < b;
}

} // namespace

CsvSource::CsvSource(const std::string& File, std::unique_ptr<std::FILE, FileCloser> In, std::string_view Start, const std::string& Field,
                     const std::optional<std::string>& Order)
    : FFile(File), FReader(File, std::move(In), Start)
{
    std::vector<std::string> header;
    if (!FReader.Next(header))
        throw InputError(File + ": has no header row");
    FColumnCount = header.size();
    FReader.KeepBlankLines(FColumnCount == 1);
    auto column = [&](const std::string& Name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == Name)
                return i;
        for (std::size_t i = 0; i < header.size(); ++i)
            if (SameName(header[i], Name))
                return i;
        std::string names;
        for (const std::string& name : header)
            names += (names.empty() ? "" : ", ") + name;
        throw InputError(File + ": no field " + Quoted(Name) + " in the header (fields: " + names + ")");
    };
    FFieldColumn = column(Field);
    FFieldName = header[FFieldColumn];
    if (Order) {
        FOrderColumn = column(*Order);
        Row row;
        while (NextRow(row))
            FSorted.push_back(row);
        std::stable_sort(FSorted.begin(), FSorted.end(), [](const Row& a, const Row& b) { return OrderedBefore(a.Order, b.Order); });
    }
}

bool CsvSource::NextRow(Row& Out)
{
    // Blank lines are held back until a record follows them: those after the
    // last record are not records.
    if (FBlankAhead == 0 && !FHeld) {
        for (;;) {
            if (!FReader.Next(FFields))
                return false;
            if (!FReader.Blank())
                break;
            if (FBlankAhead++ == 0)
                FBlankLine = FReader.Line();
        }
        FHeld = true;
    }
    if (FBlankAhead > 0) {
        --FBlankAhead;
        Out.Line = FBlankLine++;
        Out.Value.clear();
        Out.Order.clear();
        return true;
    }
    FHeld = false;
    if (FFields.size() < FColumnCount)
        throw InputError(FFile + ", line " + std::to_string(FReader.Line()) + ": " + std::to_string(FFields.size()) +
                         " fields, the header has " + std::to_string(FColumnCount));
    Out.Line = FReader.Line();
    Out.Value.assign(TrimBlanks(FFields[FFieldColumn]));
    if (FOrderColumn)
        Out.Order.swap(FFields[*FOrderColumn]);
    return true;
}

bool CsvSource::Next(Record& Out)
{
    const Row* row = &FRow;
    if (FOrderColumn) {
        if (FNextSorted == FSorted.size())
            return false;
        row = &FSorted[FNextSorted++];
    } else if (!NextRow(FRow)) {
        return false;
    }
    if (FOrderColumn) {
        Out.Key.Type = StoredItem::Kind::Text;
        Out.KeyText = row->Order;
    } else {
        Out.Key.Type = StoredItem::Kind::Integer;
        Out.Key.Integer = row->Line;
    }
    Out.Stored.Type = row->Value.empty() ? StoredItem::Kind::Null : StoredItem::Kind::Text;
    Out.StoredText = row->Value;
    if (row->Value.empty()) {
        Out.Value.reset();
        return true;
    }
    Out.Value = ParseFiniteDouble(row->Value);
    if (!Out.Value)
        throw InputError(FFile + ", line " + std::to_string(row->Line) + ": field " + Quoted(FFieldName) + " holds the text " + Quoted(row->Value) + ", not a number");
    return true;
}
