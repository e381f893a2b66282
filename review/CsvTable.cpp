#include "CsvTable.h"

#include "sources/CsvReader.h"
#include "sources/InputError.h"

#include <cstddef>

TCsvTable::TCsvTable(TComponent* AOwner) : TDataSet(AOwner) {}

TCsvTable::~TCsvTable()
{
    try {
        Close();
    } catch (...) {
        // Closing tells the links; none of them may stop the destruction.
    }
}

void TCsvTable::SetInput(std::string Name, std::unique_ptr<CsvInput> In)
{
    CheckInactive("set the input of");
    FName = std::move(Name);
    FIn = std::move(In);
}

bool TCsvTable::NumberOf(CsvReader& Reader, std::string_view Text, std::size_t Column, double& Value)
{
    try {
        return Reader.Number(Text, Reader.Header()[Column], Value);
    } catch (const EInputError& e) {
        // A number with the other decimal mark: no float field, and the reason kept for the one who asks for it.
        FMixedMarks.emplace(Reader.Header()[Column], e.what());
        return false;
    }
}

std::string TCsvTable::WhyNoNumbers(const std::string& Field) const
{
    const auto found = FMixedMarks.find(Field);
    return found == FMixedMarks.end() ? std::string() : found->second;
}

void TCsvTable::InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store)
{
    if (!FIn)
        throw EDatabaseError("No CSV input to read", DatabaseErrorKind::Refused);
    FMixedMarks.clear();
    CsvReader reader(FName, std::move(FIn));
    const std::vector<std::string>& header = reader.Header();
    const std::size_t columns = header.size();

    // Each field's text, and its number while every field of the column so far is one (or empty).
    // The texts of a column lie end to end in one string: a column of numbers needs none of them
    // in the end, and a million small strings would cost many times their bytes meanwhile.
    struct Texts {
        std::string Bytes;
        std::vector<std::size_t> Ends; // where each field's text ends in Bytes
        std::string_view operator[](std::size_t Row) const
        {
            const std::size_t begin = Row ? Ends[Row - 1] : 0;
            return std::string_view(Bytes).substr(begin, Ends[Row] - begin);
        }
    };
    std::vector<Texts> texts(columns);
    std::vector<std::vector<double>> numbers(columns);
    std::vector<bool> numeric(columns, true), anyNumber(columns, false);
    std::size_t records = 0;
    while (reader.Next()) {
        const auto fields = reader.Fields();
        for (std::size_t column = 0; column < columns; ++column) {
            const std::string_view text = TrimBlanks(fields[column]);
            texts[column].Bytes.append(text);
            texts[column].Ends.push_back(texts[column].Bytes.size());
            if (!numeric[column])
                continue;
            double value = 0;
            if (text.empty()) {
                numbers[column].push_back(0);
            } else if (NumberOf(reader, text, column, value)) {
                numbers[column].push_back(value);
                anyNumber[column] = true;
            } else {
                numeric[column] = false;
                numbers[column] = {};
            }
        }
        ++records;
    }

    std::vector<TFieldType> types;
    FNumberFields.clear();
    for (std::size_t column = 0; column < columns; ++column) {
        const bool number = numeric[column] && anyNumber[column];
        types.push_back(number ? ftFloat : ftString);
        Layout.push_back({header[column], types.back(), 0, false});
        if (number)
            FNumberFields.push_back(header[column]);
    }
    KeyColumns.clear();
    Store.Reset(types);
    Store.Reserve(records);
    for (std::size_t row = 0; row < records; ++row)
        Store.PushRowId(static_cast<std::int64_t>(row) + 1);
    for (std::size_t column = 0; column < columns; ++column) {
        RecordStore::Column& to = Store.ColumnAt(column);
        to.Reserve(records);
        for (std::size_t row = 0; row < records; ++row) {
            const std::string_view text = texts[column][row];
            if (text.empty())
                to.PushNull();
            else if (types[column] == ftFloat)
                to.PushReal(numbers[column][row]);
            else
                to.PushText(std::string(text));
        }
        texts[column] = {};
    }
}

void TCsvTable::Refuse() const
{
    if (const std::function<void()> refused = OnWriteRefused)
        refused();
    throw EDatabaseError("'" + FName + "' is a CSV file, reviewed without writing to it: the change is not saved",
                         DatabaseErrorKind::Refused);
}

std::int64_t TCsvTable::InternalInsert(const std::vector<TValue>&)
{
    Refuse();
}

std::int64_t TCsvTable::InternalUpdate(std::int64_t, std::vector<TValue>&, const std::vector<bool>&)
{
    Refuse();
}

void TCsvTable::InternalDelete(std::int64_t)
{
    Refuse();
}
