// Reads CSV files as labs get them: a header row, then records. The separator
// is ',', ';' or a tab, told from the header; with ';' numbers may have a
// decimal comma. Fields may be quoted ("a, b", inner quotes doubled); lines
// end in LF, CRLF or a lone CR. No Qt, no SQLite: the judge, the review and
// the store's import read CSV through this one reader.
#pragma once

#include "core/NumberText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where a CSV reader's bytes come from.
class CsvInput {
public:
    virtual ~CsvInput() = default;
    // Reads at most Room bytes into To; 0 at the end. EInputError when the
    // read fails.
    virtual std::size_t Read(char* To, std::size_t Room) = 0;
};

// The bytes of an open file descriptor. Closes the descriptor unless it is
// told not to (standard input).
class FileInput : public CsvInput {
public:
    FileInput(std::string Name, int Descriptor, bool Owned);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::size_t Read(char* To, std::size_t Room) override;
    // Bytes already read, to be read again before the rest (so that a pipe
    // can be looked at and then read whole).
    void PutBack(std::string Bytes);

private:
    std::string FName;
    int FDescriptor;
    bool FOwned;
    std::string FStart;
    std::size_t FStartAt = 0;
};

// Bytes held in memory, not copied: Text must outlive the reader.
class TextInput : public CsvInput {
public:
    explicit TextInput(std::string_view Text) : FText(Text) {}
    std::size_t Read(char* To, std::size_t Room) override;

private:
    std::string_view FText;
};

// Splits a CSV input into its header and records. Every record has the
// header's number of fields; anything that cannot be read one way only is
// refused with EInputError naming the line: a record with more or fewer
// fields, text after a closing quote ("140"5), a line ending in CR CR LF
// (a file whose line ends were converted twice), a quoted field that is not
// closed, a record longer than MaxRecordSize. Memory stays bounded by that
// size, whatever the input.
class CsvReader {
public:
    static constexpr std::size_t MaxRecordSize = std::size_t{1} << 20;

    // Reads the header from In; EInputError when there is none. Name is the
    // input's name for messages.
    CsvReader(std::string Name, std::unique_ptr<CsvInput> In);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    const std::vector<std::string>& Header() const { return FHeader; }
    // The header's column called Name: the exact name first, else one that
    // differs only in ASCII case. EInputError listing the header when none.
    std::size_t Column(const std::string& Name) const;
    char Separator() const { return FSeparator; }

    // Reads the next record into Fields(); false at the end. Blank lines are
    // skipped, except in a file of one column, where a blank line is a
    // record of one empty field (Blank() then says so).
    bool Next();
    // The latest record's fields, valid until the next call of Next.
    std::span<const std::string_view> Fields() const { return {FFields.data(), FFieldCount}; }
    // The line the latest record starts on (the header is line 1).
    long long Line() const { return FRecordLine; }
    bool Blank() const { return FBlank; }
    // "FILE, line N" for the latest record, for messages.
    std::string Where() const;

    // Reads the number a field of the latest record spells into Value,
    // blanks around it ignored; false when it is no number. With ';' as the separator the
    // decimal mark is the one the file's first number with a mark uses,
    // comma or point; a number with the other one is refused with
    // EInputError (1.234 may be a thousand and more in a file of decimal
    // commas). Field names the column in that message.
    bool Number(std::string_view Text, const std::string& Field, double& Value)
    {
        return FSeparator == ';' ? MarkedNumber(Text, Field, Value) : ReadFiniteDouble(Text, Value);
    }
    // Text in C notation: a decimal comma read as a point, blanks around it
    // dropped. Meant for a field that Number has read.
    std::string_view CNotation(std::string_view Text)
    {
        return FSeparator == ';' ? MarkedCNotation(Text) : TrimBlanks(Text);
    }

private:
    enum class Mark { Unknown, Point, Comma };
    enum class Parsed { Record, NeedMore, End };

    // Reads more bytes behind those of the unfinished record at FAt; false
    // at the end of the input. EInputError when that record has reached
    // MaxRecordSize.
    bool Fill();
    static std::unique_ptr<char[]> NewBuffer(std::size_t Capacity);
    // Splits the record at FAt into FFields.
    Parsed Parse();
    // Parse for the common record (unquoted fields, LF or CRLF, all in the
    // buffer, FMask at hand); false, changing nothing, for any other.
    bool QuickParse();
    char DetectSeparator();
    // Number in a file whose decimal mark may be a comma.
    bool MarkedNumber(std::string_view Text, const std::string& Field, double& Value);
    std::string_view MarkedCNotation(std::string_view Text);
    [[noreturn]] void Fail(long long Line, const std::string& What) const;
    // "field \"Value\"", or "field 3" beyond the header, for messages.
    std::string FieldName(std::size_t Index) const;

    std::string FName;
    std::unique_ptr<CsvInput> FIn;
    std::unique_ptr<char[]> FBuffer; // the bytes read and a sentinel line end after them
    std::size_t FCapacity; // the bytes FBuffer holds, without the sentinel; grows with the longest record
    std::size_t FAt = 0;   // where the next record starts
    std::size_t FEnd = 0;  // the end of the bytes read
    std::size_t FBlockAt = std::string::npos; // where the block of FMask starts; npos when the bytes changed
    std::uint64_t FMask = 0;                  // the stops not yet passed in the 64 bytes at FBlockAt
    bool FEof = false;     // FIn has no more bytes
    char FSeparator = ',';
    std::vector<std::string> FHeader;
    std::vector<std::string_view> FFields; // room for the fields of the longest record so far
    std::size_t FFieldCount = 0;           // the latest record's fields
    std::string FUnquoted;              // the quoted fields with doubled quotes, never reallocated while in use
    std::string FNumberText;            // a number's text in C notation
    long long FLine = 1;        // the line the next record starts on
    long long FRecordLine = 0;  // the line the latest record starts on
    bool FBlank = false;
    Mark FMark = Mark::Unknown;
};
