// Table files: one SQLite database per table, written record by record.
//
// Durability: files are made in WAL mode and opened with synchronous=NORMAL.
// Each write is its own transaction; a committed record survives a crash of
// the program (only a power loss can drop the newest commits, and never
// damages the file), at the cost of one log append per record instead of
// several synchronous writes.
#include "SqliteTableFile.h"

#include "core/Classes.h"
#include "core/LocalPath.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::string quoted(const std::string& identifier)
{
    std::string result = "\"";
    for (char c : identifier) {
        if (c == '"')
            result += '"';
        result += c;
    }
    return result + "\"";
}

const char* declaredType(TFieldType type)
{
    switch (type) {
    case ftInteger: return "INTEGER";
    case ftFloat: return "FLOAT";
    case ftCurrency: return "CURRENCY";
    case ftDateTime: return "DATETIME";
    case ftString: return "VARCHAR";
    case ftUnknown: break;
    }
    return nullptr;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Reads a declared column type back as a field type; names our own types first, then SQLite's affinities.
TFieldType fieldTypeOf(std::string declared)
{
    for (char& c : declared)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (contains(declared, "CURRENCY") || contains(declared, "MONEY"))
        return ftCurrency;
    if (contains(declared, "DATE") || contains(declared, "TIME"))
        return ftDateTime;
    if (contains(declared, "INT"))
        return ftInteger;
    if (contains(declared, "REAL") || contains(declared, "FLOA") || contains(declared, "DOUB"))
        return ftFloat;
    return ftString;
}

std::vector<std::string> splitFieldList(const std::string& fields)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= fields.size()) {
        const std::size_t end = std::min(fields.find(';', start), fields.size());
        if (end > start)
            names.push_back(fields.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Closes a connection on every path; a null handle is a no-op.
struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection openConnection(const std::string& path, int flags, const std::string& context)
{
    sqlite3* raw = nullptr;
    // Each connection is used by one thread at a time: SQLite's own per-call locking is not needed.
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK)
        throw EDatabaseError(context + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                             raw ? sqlite3_extended_errcode(raw) : rc);
    sqlite3_extended_result_codes(raw, 1);
    return db;
}

void execute(sqlite3* db, const std::string& sql, const std::string& context)
{
    char* error = nullptr;
    if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error); rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw EDatabaseError(context + ": " + message, sqlite3_extended_errcode(db));
    }
}

std::string createTableSql(const std::string& table, const TFieldDefs& fields, const TIndexDefs& indexes)
{
    if (fields.Count() == 0)
        throw EDatabaseError("Table '" + table + "' has no field definitions");
    std::set<std::string> names;
    std::string sql = "CREATE TABLE " + quoted(table) + " (";
    for (const TFieldDef& field : fields) {
        const char* type = declaredType(field.DataType);
        if (field.Name.empty() || !type)
            throw EDatabaseError("Field '" + field.Name + "' has no name or an unsupported type");
        std::string lower;
        for (char c : field.Name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!names.insert(lower).second)
            throw EDatabaseError("Field '" + field.Name + "' is defined twice");
        if (names.size() > 1)
            sql += ", ";
        sql += quoted(field.Name);
        sql += ' ';
        sql += type;
        if (field.DataType == ftString && field.Size > 0)
            sql.append("(").append(std::to_string(field.Size)).append(")");
        if (field.Required)
            sql += " NOT NULL";
    }
    for (const TIndexDef& index : indexes)
        if (index.Options & ixPrimary) {
            std::string key;
            for (const std::string& name : splitFieldList(index.Fields))
                key += (key.empty() ? "" : ", ") + quoted(name);
            sql += ", PRIMARY KEY (" + key + ")";
        }
    return sql + ")";
}

std::string createIndexSql(const std::string& table, const TIndexDef& index, int number)
{
    std::string columns;
    for (const std::string& name : splitFieldList(index.Fields))
        columns += (columns.empty() ? "" : ", ") + quoted(name) + ((index.Options & ixDescending) ? " DESC" : "");
    if (columns.empty())
        throw EDatabaseError("Index '" + index.Name + "' names no field");
    const std::string name = index.Name.empty() ? table + "_index" + std::to_string(number) : index.Name;
    return std::string("CREATE ") + ((index.Options & ixUnique) ? "UNIQUE " : "") + "INDEX " + quoted(name) + " ON "
        + quoted(table) + " (" + columns + ")";
}

// Refuses a database file that is shorter than its own header says: SQLite would
// read the missing pages as empty and show a damaged table as an empty one.
void checkNotTruncated(const std::string& path, std::uintmax_t size)
{
    if (size == 0)
        return;
    unsigned char header[100] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw EDatabaseError("Cannot open '" + path + "': " + std::strerror(errno));
    const std::size_t read = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    static const char magic[] = "SQLite format 3";
    if (read < sizeof header || std::memcmp(header, magic, sizeof magic) != 0)
        return; // not a database at all: SQLite says so in its own words
    auto big = [&](int at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | header[at + i];
        return value;
    };
    const std::uint32_t pageSize = big(16, 2) == 1 ? 65536u : big(16, 2);
    const bool countValid = big(24, 4) == big(92, 4) && big(28, 4) != 0;
    const std::uintmax_t expected = std::uintmax_t{big(28, 4)} * pageSize;
    if (pageSize < 512 || size % pageSize != 0 || (countValid && size < expected))
        throw EDatabaseError("Cannot open '" + path + "': the database file is truncated or damaged");
}

} // namespace

// --- statements

SqliteStatement::SqliteStatement(sqlite3* Db, const std::string& Sql) : FDb(Db)
{
    if (sqlite3_prepare_v2(Db, Sql.c_str(), static_cast<int>(Sql.size()), &FStatement, nullptr) != SQLITE_OK)
        throw EDatabaseError(sqlite3_errmsg(Db), sqlite3_extended_errcode(Db));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(FStatement);
}

void SqliteStatement::Bind(int Index, const TValue& Value, TFieldType Type)
{
    int rc = SQLITE_OK;
    switch (Value.index()) {
    case 0: rc = sqlite3_bind_null(FStatement, Index); break;
    case 1: rc = sqlite3_bind_int64(FStatement, Index, std::get<std::int64_t>(Value)); break;
    case 2:
        if (Type == ftDateTime) {
            const std::string text = DateTimeToIso(std::get<double>(Value));
            rc = sqlite3_bind_text(FStatement, Index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_double(FStatement, Index, std::get<double>(Value));
        }
        break;
    case 3: {
        const std::string& text = std::get<std::string>(Value);
        rc = sqlite3_bind_text(FStatement, Index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throw EDatabaseError(sqlite3_errmsg(FDb), sqlite3_extended_errcode(FDb));
}

void SqliteStatement::BindInteger(int Index, std::int64_t Value)
{
    if (sqlite3_bind_int64(FStatement, Index, Value) != SQLITE_OK)
        throw EDatabaseError(sqlite3_errmsg(FDb), sqlite3_extended_errcode(FDb));
}

bool SqliteStatement::Step()
{
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const int code = rc & 0xff;
    std::string message = sqlite3_errmsg(FDb);
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
        message = "Key violation: " + message;
    else if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        message = "The table is locked by another program: " + message;
    throw EDatabaseError(message, rc);
}

void SqliteStatement::Reset() noexcept
{
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

// --- table files

SqliteTableFile::SqliteTableFile(const std::string& Path, const std::string& Table, int BusyTimeout)
    : FPath(Path), FTable(Table)
{
    struct stat info {};
    if (::lstat(Path.c_str(), &info) != 0)
        throw EDatabaseError("Table file '" + Path + "' does not exist");
    if (S_ISLNK(info.st_mode))
        throw EDatabaseError("Refusing to open '" + Path + "': it is a symbolic link");
    if (!S_ISREG(info.st_mode))
        throw EDatabaseError("'" + Path + "' is not a table file");
    checkNotTruncated(Path, static_cast<std::uintmax_t>(info.st_size));
    Connection db = openConnection(Path, SQLITE_OPEN_READWRITE, "Cannot open '" + Path + "'");
    sqlite3_busy_timeout(db.get(), BusyTimeout);
    FDb = db.release();
    try {
        ReadColumns();
        execute(FDb, "PRAGMA synchronous=NORMAL", "Cannot open '" + Path + "'");
        Prepare();
    } catch (...) {
        Release();
        throw;
    }
}

SqliteTableFile::~SqliteTableFile()
{
    Release();
}

void SqliteTableFile::Release() noexcept
{
    FInsert.reset();
    FUpdate.reset();
    FDelete.reset();
    sqlite3_close_v2(std::exchange(FDb, nullptr));
}

void SqliteTableFile::SetBusyTimeout(int Milliseconds)
{
    sqlite3_busy_timeout(FDb, Milliseconds);
}

void SqliteTableFile::ReadColumns()
{
    // An engine error while the schema is read names the file it came from.
    const auto inContext = [this](auto&& read) {
        try {
            return read();
        } catch (const EDatabaseError& e) {
            throw EDatabaseError("Cannot open '" + FPath + "': " + e.Message(), e.ErrorCode());
        }
    };
    const bool found = inContext([this] {
        SqliteStatement exists(FDb, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
        exists.Bind(1, FTable, ftString);
        return exists.Step();
    });
    if (!found)
        throw EDatabaseError("Table '" + FTable + "' not found in '" + FPath + "'");
    inContext([this] {
        SqliteStatement info(FDb, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
        info.Bind(1, FTable, ftString);
        std::vector<std::pair<int, int>> keys; // (position in key, column)
        while (info.Step()) {
            sqlite3_stmt* row = info.Handle();
            const auto text = [row](int i) {
                const auto* p = sqlite3_column_text(row, i);
                return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
            };
            const std::string declared = text(1);
            FColumns.push_back(Column{text(0), fieldTypeOf(declared), sqlite3_column_int(row, 2) != 0});
            if (const int pk = sqlite3_column_int(row, 3); pk > 0) {
                keys.emplace_back(pk, static_cast<int>(FColumns.size()) - 1);
                if (SameText(declared, "INTEGER"))
                    FRowIdColumn = static_cast<int>(FColumns.size()) - 1;
            }
        }
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys)
            FKeyColumns.push_back(key.second);
        if (FKeyColumns.size() != 1)
            FRowIdColumn = -1;
    });
}

void SqliteTableFile::Prepare()
{
    std::string names, marks, assignments;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const std::string separator = i ? ", " : "";
        names += separator + quoted(FColumns[i].Name);
        marks += separator + "?" + std::to_string(i + 1);
        assignments += separator + quoted(FColumns[i].Name) + " = ?" + std::to_string(i + 1);
    }
    const std::string table = quoted(FTable);
    FInsert = std::make_unique<SqliteStatement>(FDb, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    FUpdate = std::make_unique<SqliteStatement>(
        FDb, "UPDATE " + table + " SET " + assignments + " WHERE rowid = ?" + std::to_string(FColumns.size() + 1));
    FDelete = std::make_unique<SqliteStatement>(FDb, "DELETE FROM " + table + " WHERE rowid = ?1");
}

void SqliteTableFile::Load(RecordStore& Store)
{
    std::vector<TFieldType> types;
    for (const Column& column : FColumns)
        types.push_back(column.DataType);
    Store.Reset(types);

    const std::string table = quoted(FTable);
    const std::string context = "Cannot read table '" + FTable + "'";
    // Reading every record goes faster through a memory map than through read calls;
    // the map is dropped again afterwards so that an open table holds only its records.
    struct MapWhileLoading {
        sqlite3* db;
        MapWhileLoading(sqlite3* d) : db(d) { sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr); }
        ~MapWhileLoading() { sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr); }
    } map{FDb};
    try {
        SqliteStatement count(FDb, "SELECT count(*) FROM " + table);
        if (count.Step())
            Store.Reserve(static_cast<std::size_t>(sqlite3_column_int64(count.Handle(), 0)));

        std::string sql = "SELECT rowid";
        for (const Column& column : FColumns)
            sql += ", " + quoted(column.Name);
        sql += " FROM " + table + " ORDER BY ";
        if (FKeyColumns.empty() || FRowIdColumn >= 0) {
            sql += "rowid";
        } else {
            for (std::size_t i = 0; i < FKeyColumns.size(); ++i)
                sql += (i ? ", " : "") + quoted(FColumns[static_cast<std::size_t>(FKeyColumns[i])].Name);
        }
        SqliteStatement rows(FDb, sql);
        IsoDateTimeReader dates;
        sqlite3_stmt* row = rows.Handle();
        while (rows.Step()) {
            Store.PushRowId(sqlite3_column_int64(row, 0));
            for (std::size_t c = 0; c < FColumns.size(); ++c) {
                const int i = static_cast<int>(c) + 1;
                RecordStore::Column& column = Store.ColumnAt(c);
                // A NOT NULL number needs no look at its type first.
                if (FColumns[c].Required && column.Type() == ftInteger) {
                    column.PushInteger(sqlite3_column_int64(row, i));
                    continue;
                }
                const int type = sqlite3_column_type(row, i);
                if (type == SQLITE_NULL) {
                    column.PushNull();
                    continue;
                }
                switch (column.Type()) {
                case ftInteger: column.PushInteger(sqlite3_column_int64(row, i)); break;
                case ftFloat:
                case ftCurrency: column.PushReal(sqlite3_column_double(row, i)); break;
                case ftDateTime: {
                    TDateTime value = 0;
                    if (type == SQLITE_TEXT
                        && dates.Read({reinterpret_cast<const char*>(sqlite3_column_text(row, i)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(row, i))},
                                      value))
                        column.PushReal(value);
                    else if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                        column.PushReal(sqlite3_column_double(row, i));
                    else
                        column.PushNull();
                    break;
                }
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, i));
                    column.PushText(text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, i)))
                                         : std::string());
                    break;
                }
                }
            }
        }
    } catch (const EDatabaseError& e) {
        Store.Reset({});
        throw EDatabaseError(context + ": " + e.Message(), e.ErrorCode());
    }
}

namespace {
// Resets a cached statement when a write ends, whether it succeeded or threw.
class StatementRun {
public:
    explicit StatementRun(SqliteStatement& Statement) : FStatement(Statement) {}
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;
    ~StatementRun() { FStatement.Reset(); }

private:
    SqliteStatement& FStatement;
};
} // namespace

std::int64_t SqliteTableFile::Insert(const std::vector<TValue>& Values)
{
    const StatementRun run(*FInsert);
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        FInsert->Bind(static_cast<int>(i) + 1, Values[i], FColumns[i].DataType);
    FInsert->Step();
    return sqlite3_last_insert_rowid(FDb);
}

std::int64_t SqliteTableFile::Update(std::int64_t RowId, const std::vector<TValue>& Values)
{
    const StatementRun run(*FUpdate);
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        FUpdate->Bind(static_cast<int>(i) + 1, Values[i], FColumns[i].DataType);
    FUpdate->BindInteger(static_cast<int>(FColumns.size()) + 1, RowId);
    FUpdate->Step();
    if (sqlite3_changes(FDb) == 0)
        throw EDatabaseError("The record was deleted by another program");
    if (FRowIdColumn >= 0 && Values[static_cast<std::size_t>(FRowIdColumn)].index() == 1)
        return std::get<std::int64_t>(Values[static_cast<std::size_t>(FRowIdColumn)]);
    return RowId;
}

void SqliteTableFile::Delete(std::int64_t RowId)
{
    const StatementRun run(*FDelete);
    FDelete->BindInteger(1, RowId);
    FDelete->Step();
}

void SqliteTableFile::Create(const std::string& Path, const std::string& Table, const TFieldDefs& Fields,
                             const TIndexDefs& Indexes)
{
    const std::string context = "Cannot create '" + Path + "'";
    const std::string tableSql = createTableSql(Table, Fields, Indexes);
    if (const std::string directory = directoryOf(Path); !directory.empty()) {
        try {
            ForcePrivateDirectories(directory);
        } catch (const Exception& e) {
            throw EDatabaseError(e.Message());
        }
    }
    // The table is made under a temporary name and renamed into place once complete,
    // so that a crash while creating never leaves a file without its table.
    const std::string building = Path + ".creating";
    Remove(building, false);
    try {
        {
            Connection db = openConnection(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, context);
            execute(db.get(), "PRAGMA journal_mode=WAL", context);
            execute(db.get(), "BEGIN IMMEDIATE", context);
            execute(db.get(), tableSql, context);
            int number = 0;
            for (const TIndexDef& index : Indexes)
                if (!(index.Options & ixPrimary))
                    execute(db.get(), createIndexSql(Table, index, ++number), context);
            execute(db.get(), "COMMIT", context);
        }
        Remove(Path, false);
        if (std::rename(building.c_str(), Path.c_str()) != 0)
            throw EDatabaseError(context + ": " + std::strerror(errno));
    } catch (...) {
        try {
            Remove(building, false);
        } catch (...) {
        }
        throw;
    }
}

void SqliteTableFile::Remove(const std::string& Path, bool MustExist)
{
    if (::unlink(Path.c_str()) != 0) {
        if (errno != ENOENT)
            throw EDatabaseError("Cannot delete '" + Path + "': " + std::strerror(errno));
        if (MustExist)
            throw EDatabaseError("Table file '" + Path + "' does not exist");
    }
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        const std::string name = Path + companion;
        if (::unlink(name.c_str()) != 0 && errno != ENOENT)
            throw EDatabaseError("Cannot delete '" + name + "': " + std::strerror(errno));
    }
}
