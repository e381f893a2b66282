#include "SqliteSource.h"

#include "JudgeError.h"
#include "NumberText.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

void SqliteCloser::operator()(sqlite3* Db) const noexcept
{
    sqlite3_close_v2(Db);
}

void StatementFinalizer::operator()(sqlite3_stmt* Statement) const noexcept
{
    sqlite3_finalize(Statement);
}

namespace {

// An SQL identifier in double quotes, inner quotes doubled.
std::string Identifier(const std::string& Name)
{
    std::string quoted = "\"";
    for (char c : Name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

bool SameName(const std::string& A, const std::string& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](unsigned char a, unsigned char b) {
        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
    });
}

std::string Joined(const std::vector<std::string>& Names)
{
    std::string text;
    for (const std::string& name : Names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The database's file name as a "file:" URI of its absolute path.
std::string FileUri(const std::string& File)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : std::filesystem::absolute(File).string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// True when the header says the database keeps a write-ahead log.
bool InWalMode(const std::string& File)
{
    unsigned char header[20] = {};
    std::ifstream in(File, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return in && header[18] == 2 && header[19] == 2;
}

// Column Index of the current row of Read, as stored; a text into Text, a
// blob as its bytes in hex (X'0A1B'). Returns the column's SQLite type.
inline int ReadItem(sqlite3_stmt* Read, int Index, StoredItem& Out, std::string& Text)
{
    // One call to the statement per column; the value's own calls are cheaper.
    sqlite3_value* value = sqlite3_column_value(Read, Index);
    const int type = sqlite3_value_type(value);
    switch (type) {
    case SQLITE_INTEGER:
        Out.Type = StoredItem::Kind::Integer;
        Out.Integer = static_cast<long long>(sqlite3_value_int64(value));
        break;
    case SQLITE_FLOAT:
        Out.Type = StoredItem::Kind::Real;
        Out.Real = sqlite3_value_double(value);
        break;
    case SQLITE_NULL:
        Out.Type = StoredItem::Kind::Null;
        break;
    case SQLITE_BLOB: {
        static const char hex[] = "0123456789ABCDEF";
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(value));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        Out.Type = StoredItem::Kind::Text;
        Text = "X'";
        for (std::size_t at = 0; at < size; ++at) {
            Text += hex[bytes[at] >> 4];
            Text += hex[bytes[at] & 15];
        }
        Text += '\'';
        break;
    }
    default:
        Out.Type = StoredItem::Kind::Text;
        Text.assign(reinterpret_cast<const char*>(sqlite3_value_text(value)), static_cast<std::size_t>(sqlite3_value_bytes(value)));
        break;
    }
    return type;
}

} // namespace

SqliteSource::SqliteSource(const std::string& File, const std::optional<std::string>& Table, const std::string& Field,
                           const std::optional<std::string>& Order)
    : FFile(File)
{
    // A read-only connection to a database in WAL mode creates the log and its
    // index beside the file when they are missing. Without a log nothing is
    // pending, and the file can be read as immutable; with a log but no index,
    // reading would create the index, so the file is refused.
    std::string uri = FileUri(File) + "?mode=ro";
    if (InWalMode(File)) {
        const bool log = std::filesystem::exists(File + "-wal");
        if (!log)
            uri += "&immutable=1";
        else if (!std::filesystem::exists(File + "-shm"))
            throw InputError(File + ": its write-ahead log has no index beside it; reading would create one");
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    FDb.reset(db);
    if (rc != SQLITE_OK)
        Fail("cannot open");
    sqlite3_busy_timeout(db, 5000);

    FTable = ChooseTable(Table);
    const std::vector<Column> columns = Columns();
    auto find = [&](const std::string& Name) -> const Column* {
        for (const Column& column : columns)
            if (column.Name == Name)
                return &column;
        for (const Column& column : columns)
            if (SameName(column.Name, Name))
                return &column;
        return nullptr;
    };
    auto require = [&](const std::string& Name) {
        if (const Column* column = find(Name))
            return column->Name;
        std::vector<std::string> names;
        for (const Column& column : columns)
            names.push_back(column.Name);
        throw InputError(FFile + ": table " + Quoted(FTable) + " has no field " + Quoted(Name) + " (fields: " + Joined(names) + ")");
    };
    FField = require(Field);

    std::vector<Column> primaryKey;
    for (const Column& column : columns)
        if (column.PrimaryKeyIndex > 0)
            primaryKey.push_back(column);
    std::sort(primaryKey.begin(), primaryKey.end(), [](const Column& a, const Column& b) { return a.PrimaryKeyIndex < b.PrimaryKeyIndex; });
    std::vector<std::string> tieBreak;
    for (const Column& column : primaryKey)
        tieBreak.push_back(Identifier(column.Name));
    if (tieBreak.empty()) {
        for (const char* rowid : {"rowid", "_rowid_", "oid"})
            if (!find(rowid)) {
                tieBreak.push_back(rowid);
                break;
            }
    }
    std::vector<std::string> keys;
    if (Order) {
        FKeyNames = {require(*Order)};
        keys = {Identifier(FKeyNames.front())};
    } else if (!primaryKey.empty()) {
        for (const Column& column : primaryKey)
            FKeyNames.push_back(column.Name);
        keys = tieBreak;
    } else {
        if (tieBreak.empty())
            throw InputError(FFile + ": table " + Quoted(FTable) + " has neither a primary key nor a rowid; name the order with --order");
        FKeyNames = tieBreak;
        keys = tieBreak;
    }
    FKeyCount = static_cast<int>(keys.size());
    // An INTEGER PRIMARY KEY of a table with rowids is the rowid: its values
    // need no look at their type.
    FKeyIsRowid = !Order && (primaryKey.empty() || (primaryKey.size() == 1 && SameName(primaryKey.front().Type, "INTEGER") && !HasPrimaryKeyIndex()));
    std::vector<std::string> orderBy = keys;
    for (const std::string& term : tieBreak)
        if (std::find(orderBy.begin(), orderBy.end(), term) == orderBy.end())
            orderBy.push_back(term);
    FRead = Prepare("SELECT " + Joined(keys) + ", " + Identifier(FField) + " FROM " + Identifier(FTable) + " ORDER BY " + Joined(orderBy));
}

void SqliteSource::Fail(const std::string& What) const
{
    throw InputError(FFile + ": " + What + ": " + (FDb ? sqlite3_errmsg(FDb.get()) : "out of memory"));
}

std::unique_ptr<sqlite3_stmt, StatementFinalizer> SqliteSource::Prepare(const std::string& Sql) const
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(FDb.get(), Sql.c_str(), static_cast<int>(Sql.size()), &statement, nullptr);
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> owned(statement);
    if (rc != SQLITE_OK)
        Fail(rc == SQLITE_NOTADB ? "not a database" : "cannot read");
    return owned;
}

std::string SqliteSource::ChooseTable(const std::optional<std::string>& Table) const
{
    auto list = Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    std::vector<std::string> tables;
    int rc;
    while ((rc = sqlite3_step(list.get())) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)));
    if (rc != SQLITE_DONE)
        Fail(rc == SQLITE_NOTADB ? "not a database" : "cannot read its tables");
    if (Table) {
        for (const std::string& name : tables)
            if (name == *Table)
                return name;
        for (const std::string& name : tables)
            if (SameName(name, *Table))
                return name;
        throw InputError(FFile + ": no table " + Quoted(*Table) + (tables.empty() ? " (it has no tables)" : " (tables: " + Joined(tables) + ")"));
    }
    if (tables.empty())
        throw InputError(FFile + ": has no tables");
    if (tables.size() > 1)
        throw InputError(FFile + ": has several tables, choose one with --table: " + Joined(tables));
    return tables.front();
}

std::vector<SqliteSource::Column> SqliteSource::Columns() const
{
    auto info = Prepare("SELECT name, pk, type FROM pragma_table_info(?1)");
    sqlite3_bind_text(info.get(), 1, FTable.c_str(), static_cast<int>(FTable.size()), SQLITE_TRANSIENT);
    std::vector<Column> columns;
    int rc;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW)
        columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)), sqlite3_column_int(info.get(), 1),
                           reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2))});
    if (rc != SQLITE_DONE)
        Fail("cannot read the fields of table " + Quoted(FTable));
    return columns;
}

bool SqliteSource::HasPrimaryKeyIndex() const
{
    auto list = Prepare("SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk'");
    sqlite3_bind_text(list.get(), 1, FTable.c_str(), static_cast<int>(FTable.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(list.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail("cannot read the indexes of table " + Quoted(FTable));
    return rc == SQLITE_ROW;
}

std::string SqliteSource::Describe() const
{
    return FFile + ", table " + Quoted(FTable);
}

std::string SqliteSource::RecordName() const
{
    std::string name;
    for (int i = 0; i < FKeyCount; ++i) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(FRead.get(), i));
        name += (i ? ", " : "") + FKeyNames[static_cast<std::size_t>(i)] + " " + (text ? Escaped(text) : "NULL");
    }
    return "record with " + name;
}

bool SqliteSource::Next(Record& Out)
{
    sqlite3_stmt* read = FRead.get();
    const int rc = sqlite3_step(read);
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        Fail("cannot read table " + Quoted(FTable));

    if (FKeyIsRowid) {
        Out.Key.Type = StoredItem::Kind::Integer;
        Out.Key.Integer = static_cast<long long>(sqlite3_column_int64(read, 0));
    } else if (FKeyCount == 1) {
        ReadItem(read, 0, Out.Key, Out.KeyText);
    } else {
        Out.Key.Type = StoredItem::Kind::Text;
        Out.KeyText.clear();
        for (int i = 0; i < FKeyCount; ++i) {
            if (i)
                Out.KeyText += ',';
            if (const unsigned char* text = sqlite3_column_text(read, i))
                Out.KeyText.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(read, i)));
        }
    }

    const int field = FKeyCount;
    const int type = ReadItem(read, field, Out.Stored, Out.StoredText);
    switch (Out.Stored.Type) {
    case StoredItem::Kind::Real:
        Out.Value = Out.Stored.Real;
        break;
    case StoredItem::Kind::Integer:
        Out.Value = static_cast<double>(Out.Stored.Integer);
        break;
    case StoredItem::Kind::Null:
        Out.Value.reset();
        break;
    case StoredItem::Kind::Text:
        if (type == SQLITE_BLOB)
            throw InputError(FFile + ": table " + Quoted(FTable) + ", " + RecordName() + ": field " + Quoted(FField) + " holds a blob, not a number");
        Out.Value = ParseFiniteDouble(Out.StoredText);
        if (!Out.Value)
            throw InputError(FFile + ": table " + Quoted(FTable) + ", " + RecordName() + ": field " + Quoted(FField) + " holds the text " +
                             Quoted(Out.StoredText) + ", not a number");
        Out.StoredText = std::string(TrimBlanks(Out.StoredText));
        break;
    }
    return true;
}
