// Where the programs read QC records from (westgard-judge, the review, the
// store's import): an SQLite table or a CSV file, told apart by its first bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class FileInput;

// A key or a value as stored: nothing, a whole number, a real number or text
// (the text is kept beside it, in the record).
struct StoredItem {
    enum class Kind { Null, Integer, Real, Text };
    Kind Type = Kind::Null;
    long long Integer = 0;
    double Real = 0;
};

// One record, as read. What every record uses fills the first cache line;
// the texts follow. The run and level are views: into the source's own
// buffer as it hands the record over (valid until it reads the next one),
// or into the record's RunStore and LevelStore. A copy, and a record moved,
// own theirs.
struct alignas(64) Record {
    StoredItem Key;               // the order field's value (several joined by "," as text)
    StoredItem Stored;            // the value as stored
    std::optional<double> Value;  // the value judged; empty for an empty field
    std::string_view RunText;     // the run column's value as text, when one is read
    std::string_view LevelText;   // the level column's value as text, when one is read
    std::string KeyText;          // the key, when it is text
    std::string StoredText;       // the value as stored, when it is text (and asked for)
    std::string TimeText;         // the run's time as text, when one is read (SourceRequest::Time)
    std::string RunStore, LevelStore;

    Record() = default;
    Record(const Record& Other) { *this = Other; }
    Record(Record&& Other) noexcept { *this = std::move(Other); }
    Record& operator=(const Record& Other)
    {
        CopyItems(Other);
        KeyText = Other.KeyText;
        StoredText = Other.StoredText;
        TimeText = Other.TimeText;
        RunStore.assign(Other.RunText);
        LevelStore.assign(Other.LevelText);
        Own();
        return *this;
    }
    Record& operator=(Record&& Other) noexcept
    {
        CopyItems(Other);
        KeyText = std::move(Other.KeyText);
        StoredText = std::move(Other.StoredText);
        TimeText = std::move(Other.TimeText);
        Take(RunStore, Other.RunStore, Other.RunText);
        Take(LevelStore, Other.LevelStore, Other.LevelText);
        Own();
        return *this;
    }
    // Points RunText and LevelText at RunStore and LevelStore.
    void Own()
    {
        RunText = RunStore;
        LevelText = LevelStore;
    }

private:
    void CopyItems(const Record& Other)
    {
        Key = Other.Key;
        Stored = Other.Stored;
        Value = Other.Value;
    }
    static void Take(std::string& Store, std::string& From, std::string_view Text)
    {
        if (Text.data() == From.data())
            Store = std::move(From);
        else
            Store.assign(Text);
    }
};

// What to read: a file ("-" for standard input), the value column, the
// order, and for QC runs the run and level columns (read as text).
struct SourceRequest {
    std::string File;
    std::optional<std::string> Table; // databases only; the only table when not given
    std::string Field = "Value";
    std::optional<std::string> Order;
    std::optional<std::string> Run;
    std::optional<std::string> Level;
    // The runs' time column, read as text into TimeText. A CSV file is then
    // read in its own order (Order is not used); a table is read in Order,
    // which must name the same column, and the time is the key.
    std::optional<std::string> Time;
    bool ValueText = true; // CSV files: each value's text is kept in StoredText (for lines that print it)
    bool Verify = false; // databases only: check the table's structure before reading it
};

class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Reads the next record into Out; false at the end. EInputError on a value
    // that is not a number, naming the record.
    virtual bool Next(Record& Out) = 0;
    // What the records come from, for messages: "Result.db", table "Result".
    virtual std::string Describe() const = 0;
    // True when a record costs less to read than to hand to another thread
    // (a CSV line); ReadAheadSource then reads on its caller's thread.
    virtual bool CheapToRead() const { return false; }
};

// A file opened and looked at: an SQLite database, to be read from its file by
// name, or the bytes of a CSV file from their start.
struct OpenedInput {
    std::string Name;               // "standard input", or the file as named
    bool Sqlite = false;            // the file starts with SQLite's header; Csv is then null
    std::unique_ptr<FileInput> Csv; // the CSV bytes, the first ones put back
    OpenedInput();
    OpenedInput(OpenedInput&&) noexcept;
    OpenedInput& operator=(OpenedInput&&) noexcept;
    ~OpenedInput();
};

// Opens File ("-" for standard input) and tells SQLite from CSV by its first
// bytes, so that a pipe is read once. EInputError when it cannot be used: no
// such file, a folder, unreadable, an SQLite database on standard input, or
// bytes that are neither (a zero byte in the first block).
OpenedInput OpenInput(const std::string& File);

// Opens what Request names (see SqliteSource and CsvSource): SQLite when the
// file starts with SQLite's header, CSV otherwise. EInputError when it cannot
// be used.
std::unique_ptr<ValueSource> OpenValueSource(const SourceRequest& Request);
