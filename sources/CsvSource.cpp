/*
 * Delivers the rows of a CSV file as values with a key, plus run, level and time where the request
 * names those columns. With an order column and no time column the constructor reads all rows
 * through NextRow and sorts them, and Next walks FSorted; otherwise Next streams from the reader.
 * Both ways go through ReadAhead and share FHeld, FBlankAhead and FBlankLine with it, so that
 * blank lines become empty values but those after the last record are dropped.
 */
#include "CsvSource.h"

#include "InputError.h"

#include "core/NumberText.h"

#include <algorithm>

namespace {

// The order of SQLite's ORDER BY over mixed values: empty, then numbers, then text.
bool OrderedBefore(const std::string& A, const std::string& B)
{
    // The keys 10, abc, 9 and a blank one sort as blank, 9, 10, abc. Text compares byte by byte,
    // so B comes before a.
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

CsvSource::CsvSource(const std::string& File, std::unique_ptr<CsvInput> In, const SourceRequest& Request)
    : FFile(File), FReader(File, std::move(In)), FValueText(Request.ValueText)
{
    FFieldColumn = FReader.Column(Request.Field);
    // Messages use the header's own spelling, since Column may have matched in another case.
    FFieldName = FReader.Header()[FFieldColumn];
    if (Request.Run)
        FRunColumn = FReader.Column(*Request.Run);
    if (Request.Level)
        FLevelColumn = FReader.Column(*Request.Level);
    if (Request.Time) {
        FTimeColumn = FReader.Column(*Request.Time);
    } else if (Request.Order) {
        FOrderColumn = FReader.Column(*Request.Order);
        Row row;
        while (NextRow(row))
            FSorted.push_back(row);
        // Stable, so rows with equal keys keep their order in the file.
        std::stable_sort(FSorted.begin(), FSorted.end(), [](const Row& a, const Row& b) { return OrderedBefore(a.Order, b.Order); });
    }
}

bool CsvSource::ReadAhead()
{
    // Blank lines are held back until a record follows them: those after the
    // last record are not records.
    if (!FHeld) {
        for (;;) {
            if (!FReader.Next()) {
                FBlankAhead = 0;
                return false;
            }
            if (!FReader.Blank())
                break;
            if (FBlankAhead++ == 0)
                FBlankLine = FReader.Line();
        }
        FHeld = true;
    }
    return FBlankAhead == 0;
}

void CsvSource::NotANumber(std::string_view Text) const
{
    throw EInputError(FReader.Where() + ": field " + Quoted(FFieldName) + " holds the text " + Quoted(std::string(TrimBlanks(Text))) +
                     ", not a number");
}

inline void CsvSource::ReadValue(std::string_view Text, std::optional<double>& Value)
{
    double number;
    if (FReader.Number(Text, FFieldName, number)) {
        Value = number;
        return;
    }
    // An empty field is a missing value; only other text is an error.
    if (!TrimBlanks(Text).empty())
        NotANumber(Text);
    Value.reset();
}

bool CsvSource::NextRow(Row& Out)
{
    if (FBlankAhead > 0 || !ReadAhead()) {
        if (FBlankAhead == 0)
            return false;
        --FBlankAhead;
        // The reader already stands on the record after the blank lines, so their numbers are
        // counted up here.
        Out.Line = FBlankLine++;
        Out.Value.clear();
        Out.Number.reset();
        Out.Order.clear();
        Out.Run.clear();
        Out.Level.clear();
        return true;
    }
    FHeld = false;
    const std::string_view text = FReader.Fields()[FFieldColumn];
    Out.Line = FReader.Line();
    ReadValue(text, Out.Number);
    Out.Value.assign(FReader.CNotation(text));
    // Needs FOrderColumn to be set, as it is when the constructor calls NextRow.
    Out.Order.assign(FReader.Fields()[*FOrderColumn]);
    Out.Run.assign(FRunColumn ? TrimBlanks(FReader.Fields()[*FRunColumn]) : std::string_view());
    Out.Level.assign(FLevelColumn ? TrimBlanks(FReader.Fields()[*FLevelColumn]) : std::string_view());
    return true;
}

bool CsvSource::Next(Record& Out)
{
    if (FOrderColumn) {
        if (FNextSorted == FSorted.size())
            return false;
        const Row& row = FSorted[FNextSorted++];
        Out.Key.Type = StoredItem::Kind::Text;
        Out.KeyText = row.Order;
        Out.Stored.Type = row.Value.empty() ? StoredItem::Kind::Null : StoredItem::Kind::Text;
        Out.StoredText = row.Value;
        Out.Value = row.Number;
        Out.RunStore = row.Run;
        Out.LevelStore = row.Level;
        Out.Own();
        return true;
    }
    // In file order each field goes straight from the reader into the record.
    if (FBlankAhead > 0 || !ReadAhead()) {
        if (FBlankAhead == 0)
            return false;
        --FBlankAhead;
        Out.Key.Type = StoredItem::Kind::Integer;
        Out.Key.Integer = FBlankLine++;
        Out.Stored.Type = StoredItem::Kind::Null;
        Out.StoredText.clear();
        Out.Value.reset();
        // Cleared so that a reused Record does not keep the run, level and time of an earlier
        // line.
        Out.RunText = {};
        Out.LevelText = {};
        Out.TimeText.clear();
        return true;
    }
    FHeld = false;
    const std::string_view text = TrimBlanks(FReader.Fields()[FFieldColumn]);
    Out.Key.Type = StoredItem::Kind::Integer;
    Out.Key.Integer = FReader.Line();
    ReadValue(text, Out.Value);
    // The text is copied only on request, while Stored.Type is set either way.
    if (FValueText)
        Out.StoredText.assign(FReader.CNotation(text));
    Out.Stored.Type = text.empty() ? StoredItem::Kind::Null : StoredItem::Kind::Text;
    if (FRunColumn)
        Out.RunText = TrimBlanks(FReader.Fields()[*FRunColumn]);
    if (FLevelColumn)
        Out.LevelText = TrimBlanks(FReader.Fields()[*FLevelColumn]);
    if (FTimeColumn)
        Out.TimeText.assign(TrimBlanks(FReader.Fields()[*FTimeColumn]));
    return true;
}
