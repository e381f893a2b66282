/*
 * Opens an input and decides from its first bytes, not from its name, whether it is an SQLite
 * database or a CSV file. For a database OpenInput returns just the name and a flag, and
 * SqliteSource opens the file again by name; for CSV it hands over the open input with the bytes
 * already read put back. OpenValueSource builds the matching source.
 */
#include "ValueSource.h"

#include "CsvSource.h"
#include "InputError.h"
#include "SqliteSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

// Deleting what the unique_ptr member holds needs the complete type, which the includes above
// supply.
OpenedInput::OpenedInput() = default;
OpenedInput::OpenedInput(OpenedInput&&) noexcept = default;
OpenedInput& OpenedInput::operator=(OpenedInput&&) noexcept = default;
OpenedInput::~OpenedInput() = default;

OpenedInput OpenInput(const std::string& File)
{
    const bool standardInput = File == "-";
    if (!standardInput) {
        std::error_code error;
        const auto status = std::filesystem::status(File, error);
        // Asked before error, which may be set for a missing file as well.
        if (status.type() == std::filesystem::file_type::not_found)
            throw EInputError(File + ": no such file");
        if (error)
            throw EInputError(File + ": " + error.message());
        // Opening a directory with O_RDONLY can succeed, so the check on the descriptor below
        // would not catch it.
        if (status.type() == std::filesystem::file_type::directory)
            throw EInputError(File + ": is a directory");
    }
    OpenedInput opened;
    opened.Name = standardInput ? "standard input" : File;

    // The file is read from the start once, so that a pipe works as well.
    const int descriptor = standardInput ? STDIN_FILENO : ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw EInputError(File + ": cannot open: " + std::strerror(errno));
    auto input = std::make_unique<FileInput>(opened.Name, descriptor, !standardInput);
    std::string start(4096, '\0');
    std::size_t length = 0;
    // A pipe may hand over its first bytes in pieces: enough for SQLite's header.
    while (length < 16) {
        // Pieces of 10 and 10 bytes make length 20 and end the loop; a file of 5 bytes ends it
        // with the count of 0.
        const std::size_t count = input->Read(start.data() + length, start.size() - length);
        if (count == 0)
            break;
        length += count;
    }
    // Drops the unfilled rest, whose zero bytes would make the search for a zero below refuse a
    // text file.
    start.resize(length);

    static constexpr char magic[] = "SQLite format 3"; // and its terminating zero: 16 bytes
    if (start.size() >= sizeof magic && std::memcmp(start.data(), magic, sizeof magic) == 0) {
        if (standardInput)
            throw EInputError("standard input holds an SQLite database, which must be read from its file: name the file");
        opened.Sqlite = true;
        return opened;
    }
    if (start.find('\0') != std::string::npos)
        throw EInputError(opened.Name + ": not a database, and not a CSV file either");
    input->PutBack(std::move(start));
    opened.Csv = std::move(input);
    return opened;
}

std::unique_ptr<ValueSource> OpenValueSource(const SourceRequest& Request)
{
    OpenedInput input = OpenInput(Request.File);
    if (input.Sqlite)
        return std::make_unique<SqliteSource>(Request.File, Request.Table, Request.Field, Request.Order, Request.Verify, Request.Run, Request.Level,
                                              Request.Time.has_value());
    if (Request.Table)
        throw EInputError(input.Name + ": is a CSV file, which has no tables; --table is for databases");
    // Passes input.Name rather than Request.File, so that Describe gives standard input instead of
    // a dash.
    return std::make_unique<CsvSource>(input.Name, std::move(input.Csv), Request);
}
