// Run-time helpers: the base exception, number and date-time conversions,
// the file-existence test and termination of the program.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Base class of every error the platform raises; carries a readable message.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// The platform's extended-precision float.
using Extended = long double;

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// How numbers are written as text and read back: one decimal separator for
// both directions, no digit grouping either way.
struct TFormatSettings {
    std::string DecimalSeparator = "."; // UTF-8; "," in many European locales

    // '.' whatever the user's locale: for text that programs exchange.
    static TFormatSettings Invariant() { return {}; }
};

// The settings FloatToStr and StrToFloat use when given none. They hold
// Invariant() until a program sets them; the forms layer's
// Application->Initialize sets the user's locale's separator.
extern TFormatSettings FormatSettings;

std::string IntToStr(std::int64_t Value);
// General format with at most 15 significant digits and Settings' decimal
// separator: 140 -> "140", 138.5 -> "138,5" for ",", 1e20 -> "1E20". Does not
// depend on the C library's locale.
std::string FloatToStr(Extended Value);
std::string FloatToStr(Extended Value, const TFormatSettings& Settings);
// Parses a decimal or exponent number written with Settings' decimal
// separator, surrounding blanks allowed. Throws Exception for anything else;
// a number written with the other separator ('.' where it is ',' and the
// reverse) is refused with a message naming the separator to use, never read
// as a grouped number (with ",", "138.5" is refused, not 1385).
double StrToFloat(std::string_view Text);
double StrToFloat(std::string_view Text, const TFormatSettings& Settings);
// Parses a whole number; throws Exception otherwise.
std::int64_t StrToInt(std::string_view Text);
// Truncates toward zero. A value whose whole part lies outside the range of
// Int64, and NaN, give Int64's lowest value, the "integer indefinite" that the
// processor's own conversion gives them.
std::int64_t Trunc(Extended Value);

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond);
// The current local date and time, to the millisecond.
TDateTime Now();
// "YYYY-MM-DD hh:mm:ss.zzz", the form date-times are stored in.
std::string DateTimeToIso(TDateTime Value);
// Reads the form DateTimeToIso writes (the time part and milliseconds are optional); false when it is not one.
bool TryIsoToDateTime(std::string_view Text, TDateTime& Value) noexcept;

// Reads many date-times quickly: those in DateTimeToIso's exact form that share
// the date read before reuse its day number and parse only the time.
class IsoDateTimeReader {
public:
    // As TryIsoToDateTime, with the same results.
    bool Read(std::string_view Text, TDateTime& Value) noexcept;

private:
    char FDate[10] = {};  // the date part of the last canonical text read
    TDateTime FDay = 0;   // its day number
    bool FHasDay = false;
};

// True only for an existing regular file; drive-letter names are placed as LocalPath places them.
bool FileExists(std::string_view FileName);

// Ends the program at once with the given status; static destructors and atexit handlers run.
[[noreturn]] void Halt(int ExitCode);
