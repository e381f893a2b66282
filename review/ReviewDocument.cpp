#include "ReviewDocument.h"

#include "CsvTable.h"
#include "ReviewTable.h"

#include "core/NumberText.h"
#include "core/SysUtils.h"
#include "data/DataSource.h"
#include "model/TimeAxis.h"
#include "sources/CsvReader.h"
#include "sources/InputError.h"
#include "sources/ValueSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

// The first field besides ValueField whose every cell is a moment by its form (ISO 8601 or
// SQLite date text, Julian day numbers): the dates of a table made by another tool, such
// as sqlite3's .import, which declares no type.
std::string MomentField(const TDataSet& Table, const std::string& ValueField)
{
    for (int index = 0; index < Table.FieldCount(); ++index) {
        const TField& field = Table.Fields(index);
        if (field.FieldName() == ValueField || (field.DataType() != ftString && field.DataType() != ftUnknown))
            continue;
        TimeColumnDetector detector("");
        bool complete = true;
        for (int row = 0; row < Table.RecordCount() && complete; ++row) {
            const TValue cell = Table.ValueAt(row, index);
            if (const std::string* text = std::get_if<std::string>(&cell))
                detector.OfferText(*text);
            else if (const double* real = std::get_if<double>(&cell))
                detector.OfferReal(*real);
            else if (const std::int64_t* whole = std::get_if<std::int64_t>(&cell))
                detector.OfferInteger(*whole);
            else
                complete = false;
        }
        if (complete && detector.Encoding() != TTimeEncoding::None)
            return field.FieldName();
    }
    return {};
}

} // namespace

ReviewDocument::ReviewDocument(const std::string& Path, const std::string& Table, const std::string& Field)
{
    // What is no regular file (missing, a folder) is the database reader's to report.
    struct stat info {};
    OpenedInput input;
    if (Path == "-" || (::stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode))) {
        try {
            input = OpenInput(Path);
        } catch (const EInputError& e) {
            throw EDatabaseError(e.what(), DatabaseErrorKind::Refused);
        }
    }
    if (input.Csv)
        OpenCsv(Path, std::move(input), Table, Field);
    else
        OpenDatabase(Path, Table, Field);
    const TField& field = FTable->FieldByName(FChoice.Field);
    if (field.DataType() != ftFloat)
        throw EDatabaseError("Field '" + FChoice.Field + "' of table '" + FChoice.Table + "' in '" + FDatabase.Path
                             + "' is not a float field");
    if (FLabelField.empty())
        FLabelField = MomentField(*FTable, FChoice.Field);
    FSource = new TDataSource(&FOwner);
    FSource->SetDataSet(FTable);
}

void ReviewDocument::OpenDatabase(const std::string& Path, const std::string& Table, const std::string& Field)
{
    FDatabase = InspectQcDatabase(Path);
    FChoice = ChooseQcField(FDatabase, Table, Field);
    const QcTable& table = *FDatabase.Find(FChoice.Table);
    FKeyField = table.KeyField;
    FLabelField = table.DateFields.empty() ? std::string() : table.DateFields.front();

    FShared = new TReviewTable(&FOwner);
    FTable = FShared;
    FShared->SetFileName(FDatabase.Path);
    FShared->SetTableName(FChoice.Table);
    // A column of numbers the schema declares otherwise (NUMERIC, text) is judged as floats.
    FShared->SetFloatField(FChoice.Field);
    FShared->Open();
    if (FShared->IsEmpty())
        throw EDatabaseError("Table '" + FChoice.Table + "' in '" + FDatabase.Path + "' is empty");
}

void ReviewDocument::OpenCsv(const std::string& Path, OpenedInput Input, const std::string& Table, const std::string& Field)
{
    auto* csv = new TCsvTable(&FOwner);
    FTable = csv;
    try {
        FDatabase.Path = Path == "-" ? Path : std::filesystem::canonical(Path).string();
        csv->SetInput(Input.Name, std::move(Input.Csv));
        csv->Open();
    } catch (const EInputError& e) {
        throw EDatabaseError(e.what(), DatabaseErrorKind::Corrupt);
    } catch (const std::filesystem::filesystem_error& e) {
        throw EDatabaseError("Cannot open '" + Path + "': " + e.code().message(), DatabaseErrorKind::Refused);
    }
    const std::string name = Path == "-" ? std::string("standard input") : "'" + Path + "'";
    QcTable table;
    table.Name = Path == "-" ? std::string("-") : std::filesystem::path(Path).filename().string();
    table.FloatFields = csv->NumberFields();
    table.Empty = csv->IsEmpty();
    FDatabase.Tables = {table};
    if (!Table.empty() && Table != table.Name)
        throw EDatabaseError(name + " is a CSV file, which has no tables; --table is for databases", DatabaseErrorKind::Refused);
    if (table.Empty)
        throw EDatabaseError(name + " is empty", DatabaseErrorKind::NotFound);
    if (table.FloatFields.empty())
        throw EDatabaseError(name + " has no float field: no column holds numbers only", DatabaseErrorKind::NotFound);
    const std::string wanted = Field.empty() ? "Value" : Field;
    const auto found = std::find_if(table.FloatFields.begin(), table.FloatFields.end(),
                                    [&](const std::string& f) { return SameText(f, wanted); });
    if (found == table.FloatFields.end() && !Field.empty()) {
        if (const std::string why = csv->WhyNoNumbers(Field); !why.empty())
            throw EDatabaseError(why, DatabaseErrorKind::Corrupt);
        throw EDatabaseError(name + " has no float field '" + Field + "'", DatabaseErrorKind::NotFound);
    }
    FChoice = {table.Name, found == table.FloatFields.end() ? table.FloatFields.front() : *found};
}

ReviewDocument::~ReviewDocument() = default;

std::vector<double> ReviewDocument::LeadingValues(int Count, std::vector<int>& Rows,
                                                  const std::function<bool(int Row)>& Take) const
{
    std::vector<double> values;
    Rows.clear();
    const int column = FTable->FieldByName(FChoice.Field).Index();
    for (int row = 0; row < FTable->RecordCount() && static_cast<int>(values.size()) < Count; ++row) {
        if (Take && !Take(row))
            continue;
        const TValue value = FTable->ValueAt(row, column);
        if (const double* real = std::get_if<double>(&value)) {
            values.push_back(*real);
        } else if (const std::int64_t* whole = std::get_if<std::int64_t>(&value)) {
            values.push_back(static_cast<double>(*whole));
        } else {
            continue;
        }
        Rows.push_back(row);
    }
    return values;
}

std::vector<std::string> ReviewDocument::RunFieldChoices() const
{
    std::vector<std::string> fields;
    for (int i = 0; i < FTable->FieldCount(); ++i)
        if (FTable->Fields(i).FieldName() != FChoice.Field)
            fields.push_back(FTable->Fields(i).FieldName());
    return fields;
}

std::vector<std::string> ReviewDocument::KeysOf(const std::string& Field) const
{
    std::vector<std::string> keys;
    const TField* field = Field.empty() ? nullptr : FTable->FindField(Field);
    if (!field)
        return keys;
    const int column = field->Index();
    keys.reserve(static_cast<std::size_t>(FTable->RecordCount()));
    for (int row = 0; row < FTable->RecordCount(); ++row) {
        const TValue value = FTable->ValueAt(row, column);
        if (const auto* whole = std::get_if<std::int64_t>(&value))
            keys.push_back(std::to_string(*whole));
        else if (const auto* real = std::get_if<double>(&value))
            keys.push_back(NumberText(*real));
        else if (const auto* text = std::get_if<std::string>(&value))
            keys.push_back(*text);
        else
            keys.emplace_back();
    }
    return keys;
}

void ReviewDocument::SetOnWriteRefused(std::function<void()> Handler)
{
    if (FShared)
        FShared->OnWriteRefused = std::move(Handler);
    else
        static_cast<TCsvTable*>(FTable)->OnWriteRefused = std::move(Handler);
}
