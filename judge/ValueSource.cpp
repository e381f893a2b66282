#include "ValueSource.h"

#include "CommandLine.h"
#include "CsvSource.h"
#include "JudgeError.h"
#include "SqliteSource.h"

#include <cstring>
#include <filesystem>
#include <fstream>

std::unique_ptr<ValueSource> OpenValueSource(const JudgeOptions& Options)
{
    const std::string& file = Options.File;
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found)
        throw InputError(file + ": no such file");
    if (error)
        throw InputError(file + ": " + error.message());
    if (status.type() == std::filesystem::file_type::directory)
        throw InputError(file + ": is a directory");

    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw InputError(file + ": cannot open: " + std::strerror(errno));
    std::string start(4096, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    in.close();

    static constexpr char magic[] = "SQLite format 3"; // and its terminating zero: 16 bytes
    if (start.size() >= sizeof magic && std::memcmp(start.data(), magic, sizeof magic) == 0)
        return std::make_unique<SqliteSource>(file, Options.Table, Options.Field, Options.Order);
    if (start.find('\0') != std::string::npos)
        throw InputError(file + ": not a database, and not a CSV file either");
    if (Options.Table)
        throw InputError(file + ": is a CSV file, which has no tables; --table is for databases");
    return std::make_unique<CsvSource>(file, Options.Field, Options.Order);
}
