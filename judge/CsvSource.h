// The records of a CSV file with a header row (RFC 4180: commas, fields in
// double quotes with inner quotes doubled, LF or CRLF line ends).
#pragma once

#include "ValueSource.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FileCloser {
    void operator()(std::FILE* File) const noexcept { std::fclose(File); }
};

// Splits a CSV file into records of fields, reading it in blocks.
class CsvReader {
public:
    // Reads In, which is open on File; Start holds the bytes already read
    // from it (so that a pipe can be read too).
    CsvReader(const std::string& File, std::unique_ptr<std::FILE, FileCloser> In, std::string_view Start);
    // Reads the next record that is not a blank line (or, when blank lines
    // are kept, the next record) into Fields; false at the end. Line() is
    // then the line the record starts on.
    bool Next(std::vector<std::string>& Fields);
    long long Line() const { return FRecordLine; }
    // Whether the latest record is a blank line (one empty field).
    bool Blank() const { return FBlank; }
    // In a file of one column a blank line is a record: an empty field.
    void KeepBlankLines(bool Keep) { FKeepBlank = Keep; }

private:
    int Get();
    int Peek();

    std::string FFile;
    std::unique_ptr<std::FILE, FileCloser> FIn;
    std::vector<char> FBuffer;
    std::size_t FAt = 0, FEnd = 0;
    long long FLine = 1;       // the line being read
    long long FRecordLine = 0; // the line the latest record starts on
    bool FKeepBlank = false;
    bool FBlank = false;
};

// The records of a CSV file: the key is the Order column's text or, without
// Order, the record's line number; the value is the Field column. With Order
// the whole file is read and sorted first (empty, then numbers, then text).
// In a file of one column a blank line is an empty value, unless no record
// follows it.
class CsvSource : public ValueSource {
public:
    // In and Start as for CsvReader.
    CsvSource(const std::string& File, std::unique_ptr<std::FILE, FileCloser> In, std::string_view Start, const std::string& Field,
              const std::optional<std::string>& Order);

    bool Next(Record& Out) override;
    std::string Describe() const override { return FFile; }

private:
    struct Row {
        std::string Order;
        std::string Value;
        long long Line;
    };

    bool NextRow(Row& Out);

    std::string FFile;
    CsvReader FReader;
    std::string FFieldName;
    std::size_t FFieldColumn = 0;
    std::optional<std::size_t> FOrderColumn;
    std::size_t FColumnCount = 0;
    std::vector<std::string> FFields;
    std::vector<Row> FSorted; // with Order: every row, in order
    std::size_t FNextSorted = 0;
    Row FRow;
    std::size_t FBlankAhead = 0; // blank lines read before the held record
    long long FBlankLine = 0;    // the line of the first of them
    bool FHeld = false;          // FFields holds a record not yet returned
};
