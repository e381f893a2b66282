// The records of a CSV file with a header row, in any dialect CsvReader reads.
#pragma once

#include "CsvReader.h"
#include "ValueSource.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records of a CSV file: the key is the Order column's text or, without
// Order, the record's line number; the value is the Field column. With Order
// the whole file is read and sorted first (empty, then numbers, then text).
// In a file of one column a blank line is an empty value, unless no record
// follows it. Run, level and time columns are read as their text, blanks
// around it dropped; with a time column the file is read in its own order.
class CsvSource : public ValueSource {
public:
    // Reads the columns Request names (its File and Table are not used).
    CsvSource(const std::string& File, std::unique_ptr<CsvInput> In, const SourceRequest& Request);

    bool Next(Record& Out) override;
    std::string Describe() const override { return FFile; }
    bool CheapToRead() const override { return true; }

private:
    struct Row {
        std::string Order;
        std::string Value;            // the field's text in C notation, blanks around it dropped
        std::optional<double> Number; // empty for an empty field
        long long Line = 0;
        std::string Run, Level;
    };

    // Reads up to the next record that is not blank, counting the blank
    // lines before it; false when blank lines are still to be returned, or
    // at the end (the blank lines before it are no records).
    bool ReadAhead();
    // The value of the held record's field into Value; EInputError for text.
    void ReadValue(std::string_view Text, std::optional<double>& Value);
    [[noreturn]] void NotANumber(std::string_view Text) const;
    // The next row in file order, for sorting.
    bool NextRow(Row& Out);

    std::string FFile;
    CsvReader FReader;
    std::string FFieldName;
    std::size_t FFieldColumn = 0;
    std::optional<std::size_t> FOrderColumn;
    std::optional<std::size_t> FRunColumn, FLevelColumn, FTimeColumn;
    std::vector<Row> FSorted; // with Order: every row, in order
    std::size_t FNextSorted = 0;
    std::size_t FBlankAhead = 0; // blank lines read before the held record
    long long FBlankLine = 0;    // the line of the first of them
    bool FHeld = false;          // the reader holds a record not yet returned
    bool FValueText = true;      // StoredText is filled
};
