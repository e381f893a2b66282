/*
 * Turns the rows of one table into Records by stepping through a single prepared SELECT. The
 * constructor settles everything beforehand: it opens the snapshot, chooses the table, checks the
 * requested columns against the schema and lays out the query as key columns, field, run, level.
 * Next then reads cells by those positions, so the column list and FKeyCount, FRunColumn and
 * FLevelColumn must change together. An EDatabaseError caught on the way is rethrown as
 * EInputError with the file's name in front.
 */
#include "SqliteSource.h"

#include "InputError.h"

#include "core/NumberText.h"
#include "sqlite/Schema.h"

#include <algorithm>

namespace {

// Cell into Out as stored; a text into Text, a blob as its bytes in hex (X'0A1B').
inline void ReadItem(const Sqlite::Cell& Cell, StoredItem& Out, std::string& Text)
{
    // Text is written for a text or a blob alone; for a number or NULL it keeps what an earlier
    // record left in it, so a caller has to look at Out.Type first.
    switch (Cell.Type()) {
    case Sqlite::StorageType::Integer:
        Out.Type = StoredItem::Kind::Integer;
        Out.Integer = static_cast<long long>(Cell.Int64());
        break;
    case Sqlite::StorageType::Real:
        Out.Type = StoredItem::Kind::Real;
        Out.Real = Cell.Double();
        break;
    case Sqlite::StorageType::Null:
        Out.Type = StoredItem::Kind::Null;
        break;
    case Sqlite::StorageType::Blob: {
        static const char hex[] = "0123456789ABCDEF";
        Out.Type = StoredItem::Kind::Text;
        Text = "X'";
        for (const char c : Cell.Blob()) {
            const auto byte = static_cast<unsigned char>(c);
            Text += hex[byte >> 4];
            Text += hex[byte & 15];
        }
        Text += '\'';
        break;
    }
    case Sqlite::StorageType::Text:
        Out.Type = StoredItem::Kind::Text;
        Text.assign(Cell.Text());
        break;
    }
}

// Cell as text, as a run or level is compared and shown: a whole number in
// digits, a real number in its shortest text, text without the blanks around
// it, nothing for NULL.
void ReadText(const Sqlite::Cell& Cell, std::string& Out)
{
    // Out is also ReadItem's text buffer, so a text or blob is already in it and only its blanks
    // are left to drop; the other kinds overwrite it.
    StoredItem item;
    ReadItem(Cell, item, Out);
    if (item.Type == StoredItem::Kind::Integer)
        Out = std::to_string(item.Integer);
    else if (item.Type == StoredItem::Kind::Real)
        Out = NumberText(item.Real);
    else if (item.Type == StoredItem::Kind::Null)
        Out.clear();
    else
        Out = std::string(TrimBlanks(Out));
}

} // namespace

SqliteSource::SqliteSource(const std::string& File, const std::optional<std::string>& Table, const std::string& Field,
                           const std::optional<std::string>& Order, bool Verify, const std::optional<std::string>& Run,
                           const std::optional<std::string>& Level, bool TimeFromKey)
    : FFile(File), FTimeFromKey(TimeFromKey)
{
    try {
        FDb = std::make_unique<Sqlite::Connection>(File, Sqlite::OpenMode::ReadOnlySnapshot);
    } catch (const EDatabaseError& e) {
        throw EInputError(FFile + ": " + e.Message());
    }

    FTable = ChooseTable(Table);
    Sqlite::Table table;
    try {
        table = Sqlite::ReadTable(*FDb, FTable);
        if (Verify)
            FDb->QuickCheck(FTable);
    } catch (const EDatabaseError& e) {
        Fail(Verify ? "table " + Quoted(FTable) : "cannot read the fields of table " + Quoted(FTable), e);
    }
    auto require = [&](const std::string& Name) -> const Sqlite::Column& {
        if (const int at = table.IndexOf(Name); at >= 0)
            return table.Columns[static_cast<std::size_t>(at)];
        std::vector<std::string> names;
        for (const Sqlite::Column& column : table.Columns)
            names.push_back(column.Name);
        throw EInputError(FFile + ": table " + Quoted(FTable) + " has no field " + Quoted(Name) + " (fields: " + Listed(names) + ")");
    };
    FField = require(Field).Name;
    std::string runAndLevel; // the run and level columns after the field
    for (const std::optional<std::string>& column : {Run, Level})
        if (column)
            runAndLevel += ", " + Sqlite::QuoteName(require(*column).Name);

    // The primary key's columns or, without one, the rowid: the key itself when no Order is given,
    // and the last terms of the ORDER BY when one is.
    std::vector<std::string> tieBreak;
    for (const int column : table.PrimaryKey)
        tieBreak.push_back(Sqlite::QuoteName(table.Columns[static_cast<std::size_t>(column)].Name));
    if (tieBreak.empty() && !table.RowidName.empty())
        tieBreak.push_back(table.RowidName);
    std::vector<std::string> keys;
    if (Order) {
        FKeyNames = {require(*Order).Name};
        keys = {Sqlite::QuoteName(FKeyNames.front())};
    } else if (!table.PrimaryKey.empty()) {
        for (const int column : table.PrimaryKey)
            FKeyNames.push_back(table.Columns[static_cast<std::size_t>(column)].Name);
        keys = tieBreak;
    } else {
        if (tieBreak.empty())
            throw EInputError(FFile + ": table " + Quoted(FTable) + " has neither a primary key nor a rowid; name the order with --order");
        FKeyNames = tieBreak;
        keys = tieBreak;
    }
    // Columns count from 0, so the field's place equals the number of keys. With two keys, a run
    // and a level, the places are keys 0 and 1, field 2, run 3, level 4; without a run the level
    // moves to 3.
    FKeyCount = static_cast<int>(keys.size());
    if (Run)
        FRunColumn = FKeyCount + 1;
    if (Level)
        FLevelColumn = FKeyCount + 1 + (Run ? 1 : 0);
    // The rowid, or an INTEGER PRIMARY KEY that is the rowid: its values need no look at their type.
    FKeyIsRowid = !Order && (table.PrimaryKey.empty() || table.RowidColumn >= 0);
    // Records with equal Order values would otherwise come in no fixed sequence. With Order Day
    // and primary key Id the terms are Day, Id; a term already among the keys is not repeated.
    std::vector<std::string> orderBy = keys;
    for (const std::string& term : tieBreak)
        if (std::find(orderBy.begin(), orderBy.end(), term) == orderBy.end())
            orderBy.push_back(term);
    try {
        FRead = FDb->Prepare("SELECT " + Listed(keys) + ", " + Sqlite::QuoteName(FField) + runAndLevel + " FROM "
                             + Sqlite::QuoteName(FTable) + " ORDER BY " + Listed(orderBy));
    } catch (const EDatabaseError& e) {
        Fail("cannot read", e);
    }
}

void SqliteSource::Fail(const std::string& What, const EDatabaseError& Error) const
{
    // A file that changed under a snapshot, or waits for another program, is said as it is.
    if (Error.Kind() == DatabaseErrorKind::Busy)
        throw EInputError(FFile + ": " + Error.Message());
    throw EInputError(FFile + ": " + What + ": " + Error.Message());
}

std::string SqliteSource::ChooseTable(const std::optional<std::string>& Table)
{
    std::vector<std::string> tables;
    try {
        tables = Sqlite::TableNames(*FDb);
    } catch (const EDatabaseError& e) {
        Fail("cannot read its tables", e);
    }
    if (Table) {
        // An exact match is sought through the whole list before SameName is tried, so a table
        // spelled just as asked wins over an earlier near match.
        for (const std::string& name : tables)
            if (name == *Table)
                return name;
        for (const std::string& name : tables)
            if (Sqlite::SameName(name, *Table))
                return name;
        throw EInputError(FFile + ": no table " + Quoted(*Table) + (tables.empty() ? " (it has no tables)" : " (tables: " + Listed(tables) + ")"));
    }
    if (tables.empty())
        throw EInputError(FFile + ": has no tables");
    if (tables.size() > 1)
        throw EInputError(FFile + ": has several tables, choose one with --table: " + Listed(tables));
    return tables.front();
}

std::string SqliteSource::Describe() const
{
    return FFile + ", table " + Quoted(FTable);
}

// Reads the key cells of the row the statement stands on, so it may be called only after a Step
// that returned a row. With keys Day 3 and Shift NULL it gives: record with Day 3, Shift NULL.
std::string SqliteSource::RecordName() const
{
    std::string name;
    for (int i = 0; i < FKeyCount; ++i) {
        const std::string text = FRead->IsNull(i) ? "NULL" : Escaped(FRead->String(i));
        name += (i ? ", " : "") + FKeyNames[static_cast<std::size_t>(i)] + " " + text;
    }
    return "record with " + name;
}

bool SqliteSource::Next(Record& Out)
{
    Sqlite::Statement& read = *FRead;
    try {
        // Finish is inside the try, so an EDatabaseError from it is reported like a failed step
        // instead of the read ending as if complete.
        if (!read.Step()) {
            FDb->Finish();
            return false;
        }
    } catch (const EDatabaseError& e) {
        Fail("cannot read table " + Quoted(FTable), e);
    }

    // KeyText is not set in this branch; the key is in Key.Integer alone. Gaps are accepted: after
    // rowid 7 a 12 passes, while 7 or 5 throws. The first row has nothing to compare with, so a
    // negative rowid may start the read.
    if (FKeyIsRowid) {
        const long long rowid = static_cast<long long>(read.Int64(0));
        // Read in rowid order straight from the table's tree, rowids rise; a damaged page repeats or lowers them.
        if (FLastRowid && rowid <= *FLastRowid)
            throw EInputError(FFile + ": cannot read table " + Quoted(FTable) + ": the database file is damaged: "
                             "row ids out of order");
        FLastRowid = rowid;
        Out.Key.Type = StoredItem::Kind::Integer;
        Out.Key.Integer = rowid;
    } else if (FKeyCount == 1) {
        ReadItem(read.At(0), Out.Key, Out.KeyText);
    } else {
        // A key of several columns becomes one text: A and 3 give A,3. KeyText is cleared first
        // because the parts are appended and Out may come back with an earlier record in it.
        Out.Key.Type = StoredItem::Kind::Text;
        Out.KeyText.clear();
        for (int i = 0; i < FKeyCount; ++i) {
            if (i)
                Out.KeyText += ',';
            Out.KeyText += read.Text(i);
        }
    }

    const Sqlite::Cell field = read.At(FKeyCount);
    ReadItem(field, Out.Stored, Out.StoredText);
    switch (Out.Stored.Type) {
    case StoredItem::Kind::Real:
        Out.Value = Out.Stored.Real;
        break;
    case StoredItem::Kind::Integer:
        // A double holds whole numbers exactly up to 2^53; beyond that Value may be rounded while
        // Stored.Integer keeps the digits.
        Out.Value = static_cast<double>(Out.Stored.Integer);
        break;
    case StoredItem::Kind::Null:
        // Out may still hold an earlier record's number, which would otherwise pass for this
        // one's.
        Out.Value.reset();
        break;
    case StoredItem::Kind::Text:
        // ReadItem marks a blob as Text too, so the cell itself is asked, to name a blob as such
        // in the message.
        if (field.Type() == Sqlite::StorageType::Blob)
            throw EInputError(FFile + ": table " + Quoted(FTable) + ", " + RecordName() + ": field " + Quoted(FField) + " holds a blob, not a number");
        Out.Value = ParseFiniteDouble(Out.StoredText);
        if (!Out.Value)
            throw EInputError(FFile + ": table " + Quoted(FTable) + ", " + RecordName() + ": field " + Quoted(FField) + " holds the text " +
                             Quoted(Out.StoredText) + ", not a number");
        Out.StoredText = std::string(TrimBlanks(Out.StoredText));
        break;
    }
    if (FTimeFromKey)
        ReadText(read.At(0), Out.TimeText);
    // When no run or level was asked for, Out keeps whatever RunText and LevelText it came with. A
    // NULL gives an empty text.
    if (FRunColumn >= 0) {
        ReadText(read.At(FRunColumn), Out.RunStore);
        Out.RunText = Out.RunStore;
    }
    if (FLevelColumn >= 0) {
        ReadText(read.At(FLevelColumn), Out.LevelStore);
        Out.LevelText = Out.LevelStore;
    }
    return true;
}
