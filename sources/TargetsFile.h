// A targets file: each control level's mean and SD, as westgard-judge and
// westgard-review read them with --targets.
#pragma once

#include "rules/QcRun.h"

#include <optional>
#include <string>
#include <vector>

// One level of a targets file.
struct NamedTarget {
    std::string Text;             // the level as the file names it
    std::optional<double> Number; // the level when it reads as a number: "1" and "1.0" are one level
    LevelTarget Target;

    friend bool operator==(const NamedTarget&, const NamedTarget&) = default;
};

// Reads File ("-" for standard input): a CSV file in any dialect CsvReader
// reads, with the columns level, mean and sd (in any order, others left
// alone), one record per level, in the file's order. EInputError naming the
// line for an empty level, a mean or SD that is no number, an SD not above
// 0, a level given twice, and for a file that names no level.
std::vector<NamedTarget> ReadTargetsFile(const std::string& File);

// The target of the level named Text in Targets: the same text, else the
// same number; null when none.
const NamedTarget* FindTarget(const std::vector<NamedTarget>& Targets, const std::string& Text);
