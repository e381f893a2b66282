// The two columns a chart draws of a CSV file, read as they stream by into a judged series.
#pragma once

#include <string>

class JudgedSeries;

// Fills Series with the value column of the CSV file Path as the review's document would
// (ReviewDocument, TCsvTable, LoadSeries), reading through westgard-judge's CsvReader and
// keeping only that column and the moments of the first column whose every field is a
// date or time (ISO 8601, SQLite's or the day-first form). The value column is Field, else
// "Value" (either in any ASCII case). Returns false, with Series in no particular state,
// when the file needs the document's whole read to be told or drawn the same: no such
// column, a field in it that is no number, a file without records or numbers, moments
// that make no time axis (a record axis then labels the records by them), or a second
// column of moments found too late. EInputError for a record the reader refuses.
bool ReadCsvChartSeries(const std::string& Path, const std::string& Field, JudgedSeries& Series, std::string& FieldName);
