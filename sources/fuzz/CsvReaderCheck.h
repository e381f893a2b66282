// The CSV reader checked against a plain restatement of its rules, for the
// fuzz target and for the corpus replay in the test suite.
#pragma once

#include <string>
#include <string_view>

// Reads Input with CsvReader, once whole and once in reads of a few bytes,
// and splits it again with a byte-at-a-time model of the same rules. Returns
// what went wrong, or an empty text when all agree: the same header and
// records (fields and lines), the same refusal, every message one short
// line, and every number the reader takes from the last column equal to
// what strtod reads from that field's text.
std::string CheckCsvReader(std::string_view Input);
