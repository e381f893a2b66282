// Reading a QC database's layout: one connection, opened without the right to
// create, a few catalogue queries, closed again. Table and column names come
// from the file, so they are bound as parameters or quoted as identifiers.
#include "QcDatabase.h"

#include "core/Classes.h"
#include "data/DB.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace {

struct ConnectionCloser {
    void operator()(sqlite3* Db) const noexcept { sqlite3_close_v2(Db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* Statement) const noexcept { sqlite3_finalize(Statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Turns a failed call into the error a reviewer can act on.
[[noreturn]] void Fail(sqlite3* Db, int Code, const std::string& Path)
{
    const int primary = Code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw EDatabaseError("'" + Path + "' is locked by another program; try again when it has finished", Code);
    if (primary == SQLITE_NOTADB)
        throw EDatabaseError("'" + Path + "' is not an SQLite database", Code);
    throw EDatabaseError("Cannot read '" + Path + "': " + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Code)), Code);
}

Statement Prepare(sqlite3* Db, const std::string& Sql, const std::string& Path)
{
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(Db, Sql.c_str(), static_cast<int>(Sql.size()), &raw, nullptr); rc != SQLITE_OK)
        Fail(Db, sqlite3_extended_errcode(Db), Path);
    return Statement(raw);
}

bool Step(sqlite3* Db, sqlite3_stmt* Query, const std::string& Path)
{
    const int rc = sqlite3_step(Query);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        Fail(Db, sqlite3_extended_errcode(Db), Path);
    return false;
}

std::string Text(sqlite3_stmt* Query, int Column)
{
    const auto* text = sqlite3_column_text(Query, Column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

void BindText(sqlite3_stmt* Query, int Index, const std::string& Value)
{
    sqlite3_bind_text(Query, Index, Value.c_str(), static_cast<int>(Value.size()), SQLITE_TRANSIENT);
}

// Refuses what is not an SQLite file before the engine sees it: a file too
// short for a database header, or one without the header's magic text.
void CheckHeader(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    if (!file)
        throw EDatabaseError("Cannot read '" + Path + "': " + std::strerror(errno));
    char header[100] = {};
    file.read(header, sizeof header);
    static const char magic[] = "SQLite format 3";
    if (file.gcount() < static_cast<std::streamsize>(sizeof header) || std::memcmp(header, magic, sizeof magic) != 0)
        throw EDatabaseError("'" + Path + "' is not an SQLite database");
}

std::string CanonicalFile(const std::string& Path)
{
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0)
        throw EDatabaseError("Cannot open '" + Path + "': " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw EDatabaseError("'" + Path + "' is not a file");
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(Path, error);
    if (error)
        throw EDatabaseError("Cannot open '" + Path + "': " + error.message());
    return canonical.string();
}

QcTable ReadTable(sqlite3* Db, const std::string& Name, const std::string& Path)
{
    QcTable table;
    table.Name = Name;
    Statement columns = Prepare(Db, "SELECT name, type, pk FROM pragma_table_info(?1)", Path);
    BindText(columns.get(), 1, Name);
    int keyColumns = 0;
    std::string key;
    while (Step(Db, columns.get(), Path)) {
        const std::string column = Text(columns.get(), 0);
        switch (FieldTypeOfDeclared(Text(columns.get(), 1))) {
        case ftFloat: table.FloatFields.push_back(column); break;
        case ftDateTime: table.DateFields.push_back(column); break;
        default: break;
        }
        if (sqlite3_column_int(columns.get(), 2) > 0) {
            ++keyColumns;
            key = column;
        }
    }
    if (keyColumns == 1)
        table.KeyField = key;
    Statement any = Prepare(Db, "SELECT 1 FROM " + QuotedSqlName(Name) + " LIMIT 1", Path);
    table.Empty = !Step(Db, any.get(), Path);
    return table;
}

bool HasField(const QcTable& Table, const std::string& Field)
{
    return std::any_of(Table.FloatFields.begin(), Table.FloatFields.end(),
                       [&](const std::string& f) { return SameText(f, Field); });
}

} // namespace

const QcTable* QcDatabase::Find(const std::string& Table) const
{
    const auto found = std::find_if(Tables.begin(), Tables.end(), [&](const QcTable& t) { return SameText(t.Name, Table); });
    return found == Tables.end() ? nullptr : &*found;
}

QcDatabase InspectQcDatabase(const std::string& Path, int BusyTimeout)
{
    QcDatabase database;
    database.Path = CanonicalFile(Path);
    CheckHeader(database.Path);

    sqlite3* raw = nullptr;
    // Read-write without the right to create: the engine then removes the
    // companions of a write-ahead log when the connection closes, which a
    // read-only connection would leave behind.
    const int rc = sqlite3_open_v2(database.Path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    const Connection db(raw);
    if (rc != SQLITE_OK)
        Fail(raw, raw ? sqlite3_extended_errcode(raw) : rc, database.Path);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BusyTimeout);

    Statement names = Prepare(raw,
                              "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                              "ESCAPE '\\' ORDER BY name",
                              database.Path);
    std::vector<std::string> tables;
    while (Step(raw, names.get(), database.Path))
        tables.push_back(Text(names.get(), 0));
    for (const std::string& name : tables)
        database.Tables.push_back(ReadTable(raw, name, database.Path));
    return database;
}

QcChoice ChooseQcField(const QcDatabase& Database, const std::string& Table, const std::string& Field)
{
    const QcTable* table = nullptr;
    if (!Table.empty()) {
        table = Database.Find(Table);
        if (!table)
            throw EDatabaseError("'" + Database.Path + "' has no table '" + Table + "'");
    } else {
        // Ranked: a "Value" field with records, any float field with records, then the empty ones.
        int best = 0;
        for (const QcTable& candidate : Database.Tables) {
            if (candidate.FloatFields.empty())
                continue;
            const int rank = (candidate.Empty ? 0 : 2) + (HasField(candidate, "Value") ? 1 : 0) + 1;
            if (rank > best) {
                best = rank;
                table = &candidate;
            }
        }
        if (!table)
            throw EDatabaseError("'" + Database.Path + "' has no table with a float field");
    }
    if (table->FloatFields.empty())
        throw EDatabaseError("Table '" + table->Name + "' in '" + Database.Path + "' has no float field");

    QcChoice choice{table->Name, {}};
    const std::string wanted = Field.empty() ? "Value" : Field;
    const auto found = std::find_if(table->FloatFields.begin(), table->FloatFields.end(),
                                    [&](const std::string& f) { return SameText(f, wanted); });
    if (found != table->FloatFields.end())
        choice.Field = *found;
    else if (Field.empty())
        choice.Field = table->FloatFields.front();
    else
        throw EDatabaseError("Table '" + table->Name + "' in '" + Database.Path + "' has no float field '" + Field + "'");
    if (table->Empty)
        throw EDatabaseError("Table '" + table->Name + "' in '" + Database.Path + "' is empty");
    return choice;
}
