// What an analyser reports about one control measurement, as the protocol
// carried it, before it is mapped to an analyte, a lot and a level.
#pragma once

#include "core/SysUtils.h"

#include <string>
#include <string_view>
#include <vector>

struct InstrumentResult {
    std::string Control;    // the control material's or vial's identifier
    std::string Test;       // the instrument's test code
    double Value = 0;
    std::string Unit;
    std::string Time;       // "YYYY-MM-DD hh:mm:ss", the instrument's clock
    std::string Operator;
    std::string Instrument;
};

// One message as read: who sent it, its own identifier (HL7 MSH-10, empty
// for ASTM) and the control results it holds; patient results are left out.
struct InstrumentMessage {
    std::string Sender;
    std::string Id;
    std::string Type;  // "OUL^R22", "ASTM"
    std::vector<InstrumentResult> Results;
    std::size_t PatientResults = 0; // results of patient specimens, read and not taken
};

// A message that cannot be read: the segment or record and the field at fault.
// The message reads "OBX-5: 'high' is not a number" (the field left out when 0).
class InstrumentMessageError : public Exception {
public:
    InstrumentMessageError(std::string Segment, int Field, std::string Reason, int Occurrence = 1)
        : Exception(Segment + (Field > 0 ? std::string(1, '-').append(std::to_string(Field)) : std::string()) + ": " + Reason), FSegment(std::move(Segment)),
          FField(Field), FReason(std::move(Reason)), FOccurrence(Occurrence)
    {
    }
    const std::string& Segment() const noexcept { return FSegment; }
    int Field() const noexcept { return FField; }
    const std::string& Reason() const noexcept { return FReason; }
    // Which of the message's segments of that name it is (from 1), as HL7's ERR names it.
    int Occurrence() const noexcept { return FOccurrence; }

private:
    std::string FSegment;
    int FField;
    std::string FReason;
    int FOccurrence;
};

// The Number-th (from 1) of Text's pieces between Separator, as HL7 and ASTM
// split fields, components and repetitions; empty when there are fewer.
std::string_view DelimitedField(std::string_view Text, char Separator, std::size_t Number);
// "YYYY-MM-DD hh:mm:ss" of an instrument's compact time; empty when Text is not one.
std::string InstrumentTime(const std::string& Text);
// The longest instrument name taken, in bytes: it becomes the store's
// instrument and a part of the names of its runs, which the store's indexes
// hold (a PostgreSQL index entry holds about 2700 bytes). HL7 gives an
// instrument's identifier at most 199 characters.
inline constexpr std::size_t InstrumentNameLimit = 255;
// Name when it is no longer than InstrumentNameLimit; else the message is
// refused, naming the field of Segment that held it.
const std::string& CheckedInstrument(const std::string& Name, const std::string& Segment, int Field);
// A value as instruments write it ("5.9", "-0.5", "1e3"); false when it is not a number.
bool InstrumentNumber(const std::string& Text, double& Value);
