// Numbers to and from text, the same in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The number that Text spells, ignoring blanks around it; empty when Text is
// not wholly one finite decimal number (as "12.5", "-3", "1e-3").
std::optional<double> ParseFiniteDouble(std::string_view Text);
std::optional<long double> ParseFiniteLongDouble(std::string_view Text);
// Text without the blanks (spaces, tabs) around it.
std::string_view TrimBlanks(std::string_view Text);

// Appends the shortest text that reads back as Value ("145", "140.5").
void AppendNumber(std::string& Out, double Value);
void AppendNumber(std::string& Out, long double Value);
void AppendNumber(std::string& Out, long long Value);
