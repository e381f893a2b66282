/*
 * Loads control levels with their mean and SD from a CSV file and looks one up by name.
 * ReadTargetsFile checks each record as it comes and throws at the first bad one, so a list it
 * returns is never empty and its SDs are above 0. FindTarget depends on the Number that reading
 * derived from the level's text.
 */
#include "TargetsFile.h"

#include "CsvReader.h"
#include "InputError.h"

#include "core/NumberText.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

std::vector<NamedTarget> ReadTargetsFile(const std::string& File)
{
    const bool standardInput = File == "-";
    const int descriptor = standardInput ? 0 : ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw EInputError(File + ": cannot open the targets: " + std::strerror(errno));
    CsvReader reader(File, std::make_unique<FileInput>(File, descriptor, !standardInput));
    const std::size_t levelColumn = reader.Column("level"), meanColumn = reader.Column("mean"), sdColumn = reader.Column("sd");
    std::vector<NamedTarget> levels;
    while (reader.Next()) {
        NamedTarget level;
        level.Text = std::string(TrimBlanks(reader.Fields()[levelColumn]));
        if (level.Text.empty())
            throw EInputError(reader.Where() + ": the level is empty");
        auto number = [&](std::size_t Column, const char* Name) {
            double value = 0;
            if (!reader.Number(reader.Fields()[Column], Name, value))
                throw EInputError(reader.Where() + ": the " + Name + " of level " + Quoted(level.Text) + " is " +
                                 Quoted(std::string(TrimBlanks(reader.Fields()[Column]))) + ", not a number");
            return value;
        };
        level.Target.Mean = number(meanColumn, "mean");
        level.Target.Sd = number(sdColumn, "SD");
        // Negated rather than written as <= 0, so that a NaN would be refused too.
        if (!(level.Target.Sd > 0))
            throw EInputError(reader.Where() + ": the SD of level " + Quoted(level.Text) + " is " + NumberText(level.Target.Sd) +
                             ", not greater than 0");
        level.Number = ParseFiniteDouble(level.Text);
        for (const NamedTarget& other : levels)
            if (other.Text == level.Text)
                throw EInputError(reader.Where() + ": level " + Quoted(level.Text) + " is given twice");
        levels.push_back(std::move(level));
    }
    if (levels.empty())
        throw EInputError(File + ": the targets file names no level");
    return levels;
}

const NamedTarget* FindTarget(const std::vector<NamedTarget>& Targets, const std::string& Text)
{
    // The whole list is searched by text before numbers count, so an exact name wins over an
    // earlier level of equal value. The result points into Targets.
    for (const NamedTarget& target : Targets)
        if (target.Text == Text)
            return &target;
    // Without this check a Text such as high, which is no number, would match a level whose Number
    // is empty too, since two empty optionals compare equal. Text 1 finds a level named 1.0 here.
    if (const std::optional<double> number = ParseFiniteDouble(Text))
        for (const NamedTarget& target : Targets)
            if (target.Number == number)
                return &target;
    return nullptr;
}
