// HL7 v2 messages as the laboratory analytical workflow sends them: the
// segments of a message read with the separators of its own MSH, the QC
// results of an OUL^R22, and the ACK that answers a message.
//
//   Hl7Message message = Hl7Message::Parse(text);     // InstrumentMessageError naming segment and field
//   InstrumentMessage qc = ReadQcResults(message);    // SPM-11 = Q: control results; patients counted, not taken
//   std::string ack = Hl7Acknowledgement(Hl7Header::Of(text), Hl7AckCode::Accept, {}, now, "42");
#pragma once

#include "InstrumentResult.h"

#include <string>
#include <string_view>
#include <vector>

// The separators MSH-1 and MSH-2 name.
struct Hl7Separators {
    char Field = '|';
    char Component = '^';
    char Repetition = '~';
    char Escape = '\\';
    char Subcomponent = '&';
};

// One segment; Field(n) is SEG-n as sent (MSH-1 is the field separator itself).
class Hl7Segment {
public:
    Hl7Segment(std::vector<std::string> Fields, const Hl7Separators& Separators);
    const std::string& Name() const { return FFields.front(); }
    // SEG-n as sent, escapes and all; empty when the segment has fewer fields.
    const std::string& Field(std::size_t Number) const;
    // The first repetition's component and subcomponent (from 1) of SEG-n, its escapes decoded.
    std::string Value(std::size_t Number, std::size_t Component = 1, std::size_t Subcomponent = 1) const;

private:
    std::vector<std::string> FFields;
    Hl7Separators FSeparators;
};

class Hl7Message {
public:
    // Reads Text: CR ends a segment (LF and CR LF are taken too); the
    // separators come from the MSH that must open it.
    static Hl7Message Parse(std::string_view Text);

    const Hl7Separators& Separators() const { return FSeparators; }
    const std::vector<Hl7Segment>& Segments() const { return FSegments; }
    const Hl7Segment& Header() const { return FSegments.front(); }
    // MSH-9 as "OUL^R22".
    std::string Type() const;

private:
    Hl7Separators FSeparators;
    std::vector<Hl7Segment> FSegments;
};

// Text with HL7 escape sequences decoded: \F\ \S\ \T\ \R\ \E\ and \Xhh..\;
// formatting sequences (\H\, \N\, \.br\ ...) are dropped.
std::string Hl7Unescape(std::string_view Text, const Hl7Separators& Separators);

// The control results of an OUL^R22: each specimen whose role (SPM-11) is Q is
// a control, its identifier SPM-2 or its INV's substance; each OBX after it up
// to the next SPM is one result. Any other message type gives no results.
InstrumentMessage ReadQcResults(const Hl7Message& Message);
// Text with only its MSH and the segments of its control specimens (from
// each SPM whose role is Q up to the next SPM), each ended by CR: what of a
// message with patient specimens is kept. Text must be a message Parse reads.
std::string Hl7ControlPart(std::string_view Text);

// What an ACK echoes of the message it answers, read from as much of the MSH
// as could be read (all empty when there is none).
struct Hl7Header {
    std::string SendingApplication; // MSH-3, as sent
    std::string SendingFacility;    // MSH-4
    std::string ControlId;          // MSH-10
    std::string Trigger;            // MSH-9.2
    std::string ProcessingId;       // MSH-11
    std::string Version;            // MSH-12
    static Hl7Header Of(std::string_view Text);
};

enum class Hl7AckCode { Accept, Error, Reject }; // AA, AE, AR

// Where a message was wrong, for the ERR segment.
struct Hl7AckError {
    std::string Segment; // empty: no ERR segment
    int Field = 0;
    std::string Reason;
    int Occurrence = 1; // which of the message's segments of that name
};

// The ACK of a message, segments ended by CR: MSH (from westgard-connect, to
// the sender), MSA with the code and MSH-10 echoed (and the reason as MSA-3),
// ERR naming the segment and field when given.
std::string Hl7Acknowledgement(const Hl7Header& Answered, Hl7AckCode Code, const Hl7AckError& Error, const std::string& Time,
                               const std::string& ControlId);
