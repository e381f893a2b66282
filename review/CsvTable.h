// The records of a CSV file as a dataset that only reads.
#pragma once

#include "data/DataSet.h"

#include <memory>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CsvInput;
class CsvReader;

// Every column of a CSV file, read once on open through the CsvReader that
// westgard-judge reads with (any dialect: ',', ';' with a decimal comma, tab).
// A column whose every field is a number or empty, at least one a number, is
// a float field (the numeric rule a column of an SQLite table without a
// declared type follows); the others are strings. Records keep the file's
// order and are numbered by it. Nothing is written back: an edit, insertion
// or deletion is refused with an EDatabaseError of kind Refused.
class TCsvTable : public TDataSet {
public:
    explicit TCsvTable(TComponent* AOwner);
    ~TCsvTable() override;

    // What to read on open: Name names the input in messages. Set while closed.
    void SetInput(std::string Name, std::unique_ptr<CsvInput> In);
    // Called (from inside Post or Delete) when a change is refused, before the error is thrown:
    // the record being edited then differs from the file.
    std::function<void()> OnWriteRefused;

    // The float fields, in the file's order; known once open.
    const std::vector<std::string>& NumberFields() const { return FNumberFields; }
    // Why Field is no float field when numbers with both decimal marks keep it from being one
    // (CsvReader's message, naming the line); empty otherwise.
    std::string WhyNoNumbers(const std::string& Field) const;

protected:
    // Reads the whole input; EInputError naming the line of a record that cannot be read.
    void InternalOpen(std::vector<FieldLayout>& Layout, std::vector<int>& KeyColumns, RecordStore& Store) override;
    std::int64_t InternalInsert(const std::vector<TValue>& Values) override;
    std::int64_t InternalUpdate(std::int64_t RowId, std::vector<TValue>& Values, const std::vector<bool>& Changed) override;
    void InternalDelete(std::int64_t RowId) override;

private:
    [[noreturn]] void Refuse() const;
    // Reader.Number for a field of Column; false also for a number in the other decimal mark.
    bool NumberOf(CsvReader& Reader, std::string_view Text, std::size_t Column, double& Value);

    std::string FName;
    std::unique_ptr<CsvInput> FIn; // consumed by the open
    std::vector<std::string> FNumberFields;
    std::map<std::string, std::string> FMixedMarks; // by field, why its numbers could not be read
};
