// Where westgard-judge reads its records from: an SQLite table or a CSV file.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct JudgeOptions;

// One record, as read: its key and its value, both as stored.
struct Record {
    enum class KeyKind { Null, Number, Text };
    KeyKind KeyType = KeyKind::Null;
    std::string Key;            // the key's text; a number as the shortest text that reads back
    std::optional<double> Value; // empty for an empty field
    std::string ValueText;      // the value as stored; empty for an empty field
};

class ValueSource {
public:
    virtual ~ValueSource() = default;
    // Reads the next record into Out; false at the end. InputError on a value
    // that is not a number, naming the record.
    virtual bool Next(Record& Out) = 0;
    // What the records come from, for messages: "Result.db", table "Result".
    virtual std::string Describe() const = 0;
};

// Opens the input that Options name: SQLite when the file starts with
// SQLite's header, CSV otherwise. InputError when it cannot be used.
std::unique_ptr<ValueSource> OpenValueSource(const JudgeOptions& Options);
