// Reading a QC database's layout: one snapshot connection of the SQLite
// access layer, a structure check, a few catalogue queries, closed again.
// Table and column names come from the file, so they are bound as
// parameters or quoted as identifiers.
#include "QcDatabase.h"

#include "core/Classes.h"
#include "data/DB.h"
#include "sqlite/Connection.h"
#include "sqlite/Schema.h"
#include "sources/InputError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Turns a failed read into the error a reviewer can act on.
[[noreturn]] void Fail(const EDatabaseError& Error, const std::string& Path)
{
    switch (Error.Kind()) {
    case DatabaseErrorKind::Busy:
        throw EDatabaseError("'" + Path + (Error.Message().starts_with("locked") ? "' is " : "': ") + Error.Message(),
                             Error.Kind(), Error.ErrorCode());
    case DatabaseErrorKind::Corrupt:
        if (Error.Message() == "not an SQLite database")
            throw EDatabaseError("'" + Path + "' is not an SQLite database", Error.Kind(), Error.ErrorCode());
        break;
    default: break;
    }
    throw EDatabaseError("Cannot read '" + Path + "': " + Error.Message(), Error.Kind(), Error.ErrorCode());
}

std::string CanonicalFile(const std::string& Path)
{
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0)
        throw EDatabaseError("Cannot open '" + Path + "': " + std::strerror(errno),
                             errno == ENOENT ? DatabaseErrorKind::NotFound : DatabaseErrorKind::Refused);
    if (!S_ISREG(info.st_mode))
        throw EDatabaseError("'" + Path + "' is not a file", DatabaseErrorKind::Refused);
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(Path, error);
    if (error)
        throw EDatabaseError("Cannot open '" + Path + "': " + error.message(), DatabaseErrorKind::Refused);
    return canonical.string();
}

QcTable ReadTable(Sqlite::Connection& Db, const std::string& Name)
{
    const Sqlite::Table schema = Sqlite::ReadTable(Db, Name);
    QcTable table;
    table.Name = schema.Name;
    std::vector<std::string> real, other; // real-valued columns are offered before whole numbers
    for (const Sqlite::Column& column : schema.Columns) {
        if (FieldTypeOfDeclared(column.DeclaredType) == ftDateTime) {
            table.DateFields.push_back(column.Name);
            continue;
        }
        // A key names records; it is no measurement.
        if (column.KeyPosition > 0 || !Sqlite::IsNumericColumn(Db, schema, column))
            continue;
        (column.TypeAffinity == Sqlite::Affinity::Real ? real : other).push_back(column.Name);
    }
    table.FloatFields = real;
    table.FloatFields.insert(table.FloatFields.end(), other.begin(), other.end());
    if (schema.PrimaryKey.size() == 1)
        table.KeyField = schema.Columns[static_cast<std::size_t>(schema.PrimaryKey.front())].Name;
    Sqlite::Statement any = Db.Prepare("SELECT 1 FROM " + Sqlite::QuoteName(schema.Name) + " LIMIT 1");
    table.Empty = !any.Step();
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
    try {
        Sqlite::Connection db(database.Path, Sqlite::OpenMode::ReadOnlySnapshot);
        db.SetBusyTimeout(BusyTimeout);
        // Damage that reads as fewer records is found only by a look at the structure.
        db.QuickCheck();
        for (const std::string& name : Sqlite::TableNames(db))
            database.Tables.push_back(ReadTable(db, name));
        db.Finish();
    } catch (const EDatabaseError& e) {
        Fail(e, database.Path);
    }
    return database;
}
ETableChoice::ETableChoice(const std::string& Path, std::vector<std::string> Tables)
    : EDatabaseError(Path + ": has several tables, choose one with --table: " + Listed(Tables), DatabaseErrorKind::Refused),
      FTables(std::move(Tables))
{
}

std::vector<std::string> ReviewableTables(const QcDatabase& Database)
{
    std::vector<std::string> tables;
    for (const QcTable& table : Database.Tables)
        if (!table.FloatFields.empty() && !table.Empty)
            tables.push_back(table.Name);
    return tables;
}

QcChoice ChooseQcField(const QcDatabase& Database, const std::string& Table, const std::string& Field)
{
    const QcTable* table = nullptr;
    if (std::vector<std::string> tables = ReviewableTables(Database); Table.empty() && tables.size() > 1)
        throw ETableChoice(Database.Path, std::move(tables));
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
