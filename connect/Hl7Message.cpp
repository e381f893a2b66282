#include "Hl7Message.h"

#include <cctype>
#include <optional>

namespace {

bool IsSeparatorSign(char C) { return C > ' ' && C < 127 && !std::isalnum(static_cast<unsigned char>(C)); }

// The separators of a message that opens with "MSH": MSH-1 and MSH-2. Rest
// is left after MSH-2.
Hl7Separators ReadSeparators(std::string_view Text, std::string_view& Rest)
{
    if (Text.size() < 4 || Text.substr(0, 3) != "MSH")
        throw InstrumentMessageError("MSH", 0, "the message does not begin with an MSH segment");
    Hl7Separators separators;
    separators.Field = Text[3];
    if (!IsSeparatorSign(separators.Field))
        throw InstrumentMessageError("MSH", 1, "the field separator is not a sign");
    const std::size_t end = Text.find(separators.Field, 4);
    const std::string_view encoding = Text.substr(4, end == std::string_view::npos ? std::string_view::npos : end - 4);
    if (encoding.size() < 4 || encoding.size() > 5)
        throw InstrumentMessageError("MSH", 2, "the encoding characters are not four signs");
    for (std::size_t i = 0; i < 4; ++i) {
        if (!IsSeparatorSign(encoding[i]) || encoding[i] == separators.Field || encoding.substr(0, i).find(encoding[i]) != std::string_view::npos)
            throw InstrumentMessageError("MSH", 2, "the encoding characters are not four distinct signs other than the field separator");
    }
    separators.Component = encoding[0];
    separators.Repetition = encoding[1];
    separators.Escape = encoding[2];
    separators.Subcomponent = encoding[3];
    Rest = end == std::string_view::npos ? std::string_view() : Text.substr(end);
    return separators;
}

std::vector<std::string> Split(std::string_view Text, char Separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = Text.find(Separator, start);
        parts.emplace_back(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string_view FirstLine(std::string_view Text) { return Text.substr(0, Text.find_first_of("\r\n")); }

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

// Text to put in a field of a reply: the separators escaped.
std::string Hl7Escape(const std::string& Text, const Hl7Separators& Separators)
{
    std::string escaped;
    for (const char c : Text) {
        const char code = c == Separators.Field ? 'F'
                          : c == Separators.Component ? 'S'
                          : c == Separators.Subcomponent ? 'T'
                          : c == Separators.Repetition ? 'R'
                          : c == Separators.Escape ? 'E'
                                                   : 0;
        if (code)
            escaped += std::string{Separators.Escape, code, Separators.Escape};
        else if (c == '\r' || c == '\n')
            escaped += ' ';
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

Hl7Segment::Hl7Segment(std::vector<std::string> Fields, const Hl7Separators& Separators)
    : FFields(std::move(Fields)), FSeparators(Separators)
{
}

const std::string& Hl7Segment::Field(std::size_t Number) const
{
    static const std::string none;
    return Number < FFields.size() ? FFields[Number] : none;
}

std::string Hl7Segment::Value(std::size_t Number, std::size_t Component, std::size_t Subcomponent) const
{
    const std::string_view repetition = DelimitedField(Field(Number), FSeparators.Repetition, 1);
    const std::string_view component = DelimitedField(repetition, FSeparators.Component, Component);
    return Hl7Unescape(DelimitedField(component, FSeparators.Subcomponent, Subcomponent), FSeparators);
}

std::string Hl7Unescape(std::string_view Text, const Hl7Separators& Separators)
{
    std::string text;
    text.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const std::size_t close = Text[i] == Separators.Escape ? Text.find(Separators.Escape, i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            text += Text[i];
            continue;
        }
        const std::string_view sequence = Text.substr(i + 1, close - i - 1);
        if (sequence == "F")
            text += Separators.Field;
        else if (sequence == "S")
            text += Separators.Component;
        else if (sequence == "T")
            text += Separators.Subcomponent;
        else if (sequence == "R")
            text += Separators.Repetition;
        else if (sequence == "E")
            text += Separators.Escape;
        else if (sequence.size() > 1 && sequence[0] == 'X' && sequence.size() % 2 == 1) {
            for (std::size_t h = 1; h + 1 < sequence.size(); h += 2) {
                const int high = HexDigit(sequence[h]), low = HexDigit(sequence[h + 1]);
                if (high >= 0 && low >= 0)
                    text += static_cast<char>(high * 16 + low);
            }
        }
        i = close;
    }
    return text;
}

Hl7Message Hl7Message::Parse(std::string_view Text)
{
    Hl7Message message;
    std::string_view afterEncoding;
    message.FSeparators = ReadSeparators(Text, afterEncoding);
    std::size_t start = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = Text.size();
        const std::string_view line = Text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        if (message.FSegments.empty()) {
            fields = {"MSH", std::string(1, message.FSeparators.Field)};
            const std::string_view rest = line.substr(4);
            std::vector<std::string> others = Split(rest, message.FSeparators.Field);
            fields.insert(fields.end(), others.begin(), others.end());
        } else {
            fields = Split(line, message.FSeparators.Field);
            const std::string& name = fields.front();
            bool named = name.size() == 3;
            for (const char c : name)
                named = named && (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)));
            if (!named)
                throw InstrumentMessageError(name.substr(0, 8), 0,
                                             "segment " + std::to_string(message.FSegments.size() + 1) + " has no three-letter name");
        }
        message.FSegments.emplace_back(std::move(fields), message.FSeparators);
    }
    return message;
}

std::string Hl7Message::Type() const
{
    return Header().Value(9, 1) + "^" + Header().Value(9, 2);
}

namespace {

// One specimen of an OUL^R22 and the results after it.
struct SpecimenGroup {
    int Occurrence = 0; // of its SPM among the message's
    bool Control = false;
    std::string Identifier; // SPM-2
    std::string Substance;  // INV-1, when there is one
    std::vector<InstrumentResult> Results;
};

InstrumentResult ReadObservation(const Hl7Segment& Obx, const Hl7Segment& Header)
{
    InstrumentResult result;
    result.Test = Obx.Value(3);
    if (result.Test.empty())
        throw InstrumentMessageError("OBX", 3, "no test code");
    const std::string value = Obx.Value(5);
    if (!InstrumentNumber(value, result.Value))
        throw InstrumentMessageError("OBX", 5, "'" + value.substr(0, 40) + "' is not a number");
    result.Unit = Obx.Value(6);
    int timeField = 14;
    std::string time = Obx.Value(14);
    if (time.empty()) {
        timeField = 19;
        time = Obx.Value(19);
    }
    if (time.empty()) {
        timeField = 14;
        time = Header.Value(7);
    }
    result.Time = InstrumentTime(time);
    if (result.Time.empty())
        throw InstrumentMessageError("OBX", timeField, time.empty() ? "no time" : "'" + time.substr(0, 40) + "' is not a time");
    result.Operator = Obx.Value(16, 1);
    if (result.Operator.empty())
        result.Operator = Obx.Value(16, 2);
    result.Instrument = CheckedInstrument(Obx.Value(18), "OBX", 18);
    if (result.Instrument.empty())
        result.Instrument = CheckedInstrument(Header.Value(3), "MSH", 3);
    return result;
}

void CloseGroup(SpecimenGroup& Group, InstrumentMessage& Message)
{
    if (!Group.Control)
        return;
    const std::string& control = Group.Substance.empty() ? Group.Identifier : Group.Substance;
    if (control.empty())
        throw InstrumentMessageError("SPM", 2, "a control specimen without an identifier", Group.Occurrence);
    for (InstrumentResult& result : Group.Results) {
        result.Control = control;
        Message.Results.push_back(std::move(result));
    }
    Group = {};
}

} // namespace

std::string Hl7ControlPart(std::string_view Text)
{
    const Hl7Message message = Hl7Message::Parse(Text);
    std::string kept;
    bool control = false;
    std::size_t segment = 0, start = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = Text.size();
        const std::string_view line = Text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const Hl7Segment& read = message.Segments().at(segment++);
        if (read.Name() == "SPM")
            control = read.Value(11) == "Q";
        if (segment == 1 || control)
            kept.append(line).push_back('\r');
    }
    return kept;
}

InstrumentMessage ReadQcResults(const Hl7Message& Message)
{
    const Hl7Segment& header = Message.Header();
    InstrumentMessage read;
    read.Type = Message.Type();
    read.Sender = header.Value(3);
    read.Id = header.Field(10);
    if (read.Id.empty())
        throw InstrumentMessageError("MSH", 10, "no message control id");
    if (read.Type != "OUL^R22")
        return read;
    std::optional<SpecimenGroup> group;
    int specimens = 0, observations = 0;
    for (const Hl7Segment& segment : Message.Segments()) {
        if (segment.Name() == "SPM") {
            if (group)
                CloseGroup(*group, read);
            group.emplace();
            group->Occurrence = ++specimens;
            group->Control = segment.Value(11) == "Q";
            group->Identifier = segment.Value(2, 1, 1);
            if (group->Identifier.empty())
                group->Identifier = segment.Value(2, 2, 1);
        } else if (segment.Name() == "INV" && group) {
            group->Substance = segment.Value(1);
        } else if (segment.Name() == "OBX") {
            ++observations;
            if (!group)
                throw InstrumentMessageError("OBX", 0, "an OBX before any SPM: the segments are not in the order of an OUL^R22", observations);
            if (!group->Control) {
                ++read.PatientResults;
                continue;
            }
            try {
                group->Results.push_back(ReadObservation(segment, header));
            } catch (const InstrumentMessageError& error) {
                if (error.Segment() != "OBX")
                    throw; // the MSH's
                throw InstrumentMessageError("OBX", error.Field(), error.Reason(), observations);
            }
        }
    }
    if (group)
        CloseGroup(*group, read);
    return read;
}

Hl7Header Hl7Header::Of(std::string_view Text)
{
    Hl7Header header;
    try {
        const Hl7Message message = Hl7Message::Parse(FirstLine(Text));
        const Hl7Segment& msh = message.Header();
        header.SendingApplication = msh.Field(3);
        header.SendingFacility = msh.Field(4);
        header.ControlId = msh.Field(10);
        header.Trigger = msh.Value(9, 2);
        header.ProcessingId = msh.Field(11);
        header.Version = msh.Field(12);
    } catch (const InstrumentMessageError&) {
    }
    return header;
}

std::string Hl7Acknowledgement(const Hl7Header& Answered, Hl7AckCode Code, const Hl7AckError& Error, const std::string& Time,
                               const std::string& ControlId)
{
    const Hl7Separators separators;
    const char* code = Code == Hl7AckCode::Accept ? "AA" : Code == Hl7AckCode::Error ? "AE" : "AR";
    std::string ack = "MSH|^~\\&|westgard-connect||" + Answered.SendingApplication + "|" + Answered.SendingFacility + "|" + Time +
                      "||ACK^" + Answered.Trigger + "^ACK|" + ControlId + "|" +
                      (Answered.ProcessingId.empty() ? std::string("P") : Answered.ProcessingId) + "|" +
                      (Answered.Version.empty() ? std::string("2.5.1") : Answered.Version) + "\r";
    ack += std::string("MSA|") + code + "|" + Answered.ControlId;
    if (!Error.Reason.empty())
        ack.append(1, '|').append(Hl7Escape(Error.Reason, separators));
    ack += '\r';
    if (!Error.Segment.empty()) {
        const char* kind = Code == Hl7AckCode::Reject ? "207^Application internal error^HL70357" : "102^Data type error^HL70357";
        ack.append("ERR||").append(Hl7Escape(Error.Segment, separators)).append(1, '^').append(std::to_string(Error.Occurrence));
        if (Error.Field > 0)
            ack.append(1, '^').append(std::to_string(Error.Field));
        ack.append(1, '|').append(kind).append("|E||||").append(Hl7Escape(Error.Reason, separators)).append(1, '\r');
    }
    return ack;
}
