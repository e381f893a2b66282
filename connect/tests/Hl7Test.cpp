// HL7 v2 as analysers send QC: separators, escapes, the results of an
// OUL^R22 and the ACK.
#include "connect/Hl7Message.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A segment with the given fields set and the others empty.
std::string Segment(const std::string& Name, const std::map<int, std::string>& Fields)
{
    std::string text = Name;
    const int last = Fields.empty() ? 0 : Fields.rbegin()->first;
    for (int i = 1; i <= last; ++i)
        text += "|" + (Fields.count(i) ? Fields.at(i) : std::string());
    return text + "\r";
}

// Two controls of one lot, each with a glucose result, and a patient.
const std::string Oul = "MSH|^~\\&|cobas-1|LAB|LIS|LAB|20261218083000||OUL^R22^OUL_R22|MSG0001|P|2.5.1\r"
                        "SPM|1|QC-N-1|||||||||Q\r"
                        "OBX|1|NM|GLU^Glucose||5.9|mmol/L|||||F|||20261218082900||jdoe^Doe^John||an-7\r"
                        "SPM|2|QC-P-2^FILL|||||||||Q\r"
                        "INV|LOT-P-2^Precinorm\r"
                        "OBX|1|NM|GLU^Glucose||11.2|mmol/L|||||F|||||jdoe\r"
                        "SPM|3|PAT-17|||||||||P\r"
                        "OBX|1|NM|GLU^Glucose||7.1|mmol/L|||||F\r";

TEST(Hl7Message, SeparatorsComeFromTheMessagesOwnHeader)
{
    const Hl7Message message = Hl7Message::Parse("MSH#*@!$#app#fac######ctl#P#2.5\rOBX#1#NM#A*B$x*C##v\\S\\");
    EXPECT_EQ(message.Separators().Field, '#');
    EXPECT_EQ(message.Separators().Component, '*');
    EXPECT_EQ(message.Separators().Escape, '!');
    EXPECT_EQ(message.Header().Field(1), "#");
    EXPECT_EQ(message.Header().Field(2), "*@!$");
    EXPECT_EQ(message.Header().Field(10), "ctl");
    const Hl7Segment& obx = message.Segments()[1];
    EXPECT_EQ(obx.Value(3, 1), "A");
    EXPECT_EQ(obx.Value(3, 2, 1), "B");
    EXPECT_EQ(obx.Value(3, 2, 2), "x");
    EXPECT_EQ(obx.Value(3, 3), "C");
    EXPECT_EQ(obx.Value(5), "v\\S\\"); // '\' is no escape here
}

TEST(Hl7Message, SegmentsEndAtCrAndLfAlike)
{
    for (const std::string ending : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(static_cast<int>(ending.size()));
        const Hl7Message message = Hl7Message::Parse("MSH|^~\\&|a" + ending + "PID|1" + ending + ending + "OBX|1" + ending);
        ASSERT_EQ(message.Segments().size(), 3u);
        EXPECT_EQ(message.Segments()[1].Name(), "PID");
        EXPECT_EQ(message.Segments()[2].Name(), "OBX");
    }
}

TEST(Hl7Message, EscapeSequencesAreDecoded)
{
    const Hl7Separators separators;
    const struct {
        const char* Sent;
        const char* Meant;
    } cases[] = {
        {"a\\F\\b", "a|b"},          {"a\\S\\b", "a^b"},   {"a\\T\\b", "a&b"},   {"a\\R\\b", "a~b"},
        {"a\\E\\b", "a\\b"},         {"\\X41C3A9\\", "A\xC3\xA9"}, {"bold\\H\\ on\\N\\", "bold on"}, {"line\\.br\\two", "linetwo"},
        {"no end \\F", "no end \\F"}, {"", ""},
    };
    for (const auto& [sent, meant] : cases) {
        SCOPED_TRACE(sent);
        EXPECT_EQ(Hl7Unescape(sent, separators), meant);
    }
    const Hl7Message message = Hl7Message::Parse("MSH|^~\\&|a\rOBX|1|ST|C\\S\\D^x||5\\T\\6~7");
    EXPECT_EQ(message.Segments()[1].Value(3, 1), "C^D");
    EXPECT_EQ(message.Segments()[1].Value(5), "5&6");
}

TEST(Hl7Message, QcResultsOfAnOulR22ComeFromItsControlSpecimens)
{
    const InstrumentMessage read = ReadQcResults(Hl7Message::Parse(Oul));
    EXPECT_EQ(read.Type, "OUL^R22");
    EXPECT_EQ(read.Sender, "cobas-1");
    EXPECT_EQ(read.Id, "MSG0001");
    EXPECT_EQ(read.PatientResults, 1u);
    ASSERT_EQ(read.Results.size(), 2u);
    const InstrumentResult& first = read.Results[0];
    EXPECT_EQ(first.Control, "QC-N-1");
    EXPECT_EQ(first.Test, "GLU");
    EXPECT_EQ(first.Value, 5.9);
    EXPECT_EQ(first.Unit, "mmol/L");
    EXPECT_EQ(first.Time, "2026-12-18 08:29:00");
    EXPECT_EQ(first.Operator, "jdoe");
    EXPECT_EQ(first.Instrument, "an-7");
    const InstrumentResult& second = read.Results[1];
    EXPECT_EQ(second.Control, "LOT-P-2"); // the INV's substance before SPM-2
    EXPECT_EQ(second.Value, 11.2);
    EXPECT_EQ(second.Time, "2026-12-18 08:30:00"); // no OBX-14 or OBX-19: the message's time
    EXPECT_EQ(second.Instrument, "cobas-1");      // no OBX-18: MSH-3
}

TEST(Hl7Message, ThePartKeptOfAMessageWithAPatientHoldsOnlyItsHeaderAndControlSpecimens)
{
    const std::string kept = Hl7ControlPart(Oul);
    EXPECT_EQ(kept, Oul.substr(0, Oul.find("SPM|3|")));
    const std::string withPatient = "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\nPID|1||4711^^^H||Doe^Jane\nSPM|1|PAT-9|||||||||P\n"
                                    "OBX|1|NM|GLU||6.1\nSPM|2|C1|||||||||Q\nOBX|1|NM|GLU||5.5\n";
    EXPECT_EQ(Hl7ControlPart(withPatient), "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\rSPM|2|C1|||||||||Q\rOBX|1|NM|GLU||5.5\r");
    const InstrumentMessage read = ReadQcResults(Hl7Message::Parse(kept));
    EXPECT_EQ(read.PatientResults, 0u);
    EXPECT_EQ(read.Results.size(), ReadQcResults(Hl7Message::Parse(Oul)).Results.size());
}

TEST(Hl7Message, TheTimeOfAnalysisStandsInForTheTimeOfObservation)
{
    const InstrumentMessage read = ReadQcResults(Hl7Message::Parse(
        "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\rSPM|1|C1|||||||||Q\r" + Segment("OBX", {{3, "T"}, {5, "1"}, {19, "20261218081500"}})));
    ASSERT_EQ(read.Results.size(), 1u);
    EXPECT_EQ(read.Results[0].Time, "2026-12-18 08:15:00");
}

TEST(Hl7Message, OtherMessagesAndPatientsGiveNoResults)
{
    for (const char* text : {"MSH|^~\\&|an||||20261218090000||ORU^R01|7|P|2.5.1\rOBX|1|NM|T||1",
                             "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\rSPM|1|P1|||||||||P\rOBX|1|NM|T||high"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ReadQcResults(Hl7Message::Parse(text)).Results.empty());
    }
}

TEST(Hl7Message, AMessageThatCannotBeReadNamesTheSegmentAndField)
{
    const std::string msh = "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\r";
    const struct {
        std::string Text;
        std::string Segment;
        int Field;
        std::string Reason; // a part of it
    } cases[] = {
        {"PID|1\rOBX|1", "MSH", 0, "does not begin with an MSH"},
        {"", "MSH", 0, "does not begin with an MSH"},
        {"MSHa^~\\&|x", "MSH", 1, "field separator"},
        {"MSH|^~|x", "MSH", 2, "four signs"},
        {"MSH|^^\\&|x", "MSH", 2, "distinct"},
        {"MSH|^~\\&|an||||20261218090000||OUL^R22||P\r", "MSH", 10, "control id"},
        {msh + "OBX|1|NM|GLU||5|", "OBX", 0, "before any SPM"},
        {msh + "SPM|1|C1|||||||||Q\rOBX|1|NM|GLU||high|", "OBX", 5, "'high' is not a number"},
        {msh + "SPM|1|C1|||||||||Q\rOBX|1|NM|||5|", "OBX", 3, "no test code"},
        {msh + "SPM|1|C1|||||||||Q\r" + Segment("OBX", {{3, "GLU"}, {5, "5"}, {14, "2026-12-18"}}), "OBX", 14, "not a time"},
        {msh + "SPM|1||||||||||Q\rOBX|1|NM|GLU||5|", "SPM", 2, "without an identifier"},
        {msh + "S1|x", "S1", 0, "three-letter name"},
        // An instrument name too long for the store's names: the instrument's field, else the sender's.
        {msh + "SPM|1|C1|||||||||Q\r" + Segment("OBX", {{3, "GLU"}, {5, "5"}, {14, "20261218080000"}, {18, std::string(256, 'i')}}), "OBX", 18,
         "an instrument name of 256 bytes, over 255, is refused"},
        {"MSH|^~\\&|" + std::string(256, 'a') + "||||20261218090000||OUL^R22|7|P|2.5.1\rSPM|1|C1|||||||||Q\r" +
             Segment("OBX", {{3, "GLU"}, {5, "5"}, {14, "20261218080000"}}),
         "MSH", 3, "over 255"},
    };
    for (const auto& [text, segment, field, reason] : cases) {
        SCOPED_TRACE(text);
        try {
            ReadQcResults(Hl7Message::Parse(text));
            ADD_FAILURE() << "read";
        } catch (const InstrumentMessageError& error) {
            EXPECT_EQ(error.Segment(), segment);
            EXPECT_EQ(error.Field(), field);
            EXPECT_NE(error.Reason().find(reason), std::string::npos) << error.Reason();
        }
    }
}

TEST(Hl7Message, AnErrorInASegmentNamesWhichOfTheSegmentsOfItsNameItIs)
{
    const std::string msh = "MSH|^~\\&|an||||20261218090000||OUL^R22|7|P|2.5.1\r";
    const std::string good = "OBX|1|NM|GLU||5.5|mmol/L|||||F|||20261218080000\r";
    const struct {
        std::string Text;
        std::string Segment;
        int Occurrence;
    } cases[] = {
        {msh + "SPM|1|C1|||||||||Q\r" + good + "SPM|2|P1|||||||||P\r" + good + "SPM|3|C2|||||||||Q\r" + "OBX|1|NM|GLU||high\r", "OBX", 3},
        {msh + "SPM|1|C1|||||||||Q\r" + good + good + "OBX|3|NM|||5\r", "OBX", 3},
        {msh + "SPM|1|C1|||||||||Q\r" + good + "SPM|2||||||||||Q\r" + good + "SPM|3|C3|||||||||Q\r", "SPM", 2},
        {msh + "SPM|1|C1|||||||||Q\r" + good + "SPM|2||||||||||Q\r" + good, "SPM", 2},
    };
    for (const auto& [text, segment, occurrence] : cases) {
        SCOPED_TRACE(text);
        try {
            ReadQcResults(Hl7Message::Parse(text));
            ADD_FAILURE() << "read";
        } catch (const InstrumentMessageError& error) {
            EXPECT_EQ(error.Segment(), segment);
            EXPECT_EQ(error.Occurrence(), occurrence);
        }
    }
}

TEST(Hl7Acknowledgement, EchoesTheControlIdWithItsCodeAndNamesWhereTheMessageWasWrong)
{
    const Hl7Header header = Hl7Header::Of(Oul);
    EXPECT_EQ(header.ControlId, "MSG0001");
    EXPECT_EQ(Hl7Acknowledgement(header, Hl7AckCode::Accept, {}, "20261218083001", "1"),
              "MSH|^~\\&|westgard-connect||cobas-1|LAB|20261218083001||ACK^R22^ACK|1|P|2.5.1\rMSA|AA|MSG0001\r");
    EXPECT_EQ(Hl7Acknowledgement(header, Hl7AckCode::Error, {"OBX", 5, "'a|b' is not a number"}, "20261218083001", "2"),
              "MSH|^~\\&|westgard-connect||cobas-1|LAB|20261218083001||ACK^R22^ACK|2|P|2.5.1\r"
              "MSA|AE|MSG0001|'a\\F\\b' is not a number\r"
              "ERR||OBX^1^5|102^Data type error^HL70357|E||||'a\\F\\b' is not a number\r");
    const std::string reject = Hl7Acknowledgement(header, Hl7AckCode::Reject, {"", 0, "the store cannot be reached"}, "20261218083001", "3");
    EXPECT_NE(reject.find("\rMSA|AR|MSG0001|the store cannot be reached\r"), std::string::npos);
    EXPECT_EQ(reject.find("ERR"), std::string::npos);
    EXPECT_NE(Hl7Acknowledgement(header, Hl7AckCode::Error, {"OBX", 5, "'x' is not a number", 2}, "20261218083001", "2").find("\rERR||OBX^2^5|"),
              std::string::npos);
    // No MSH to echo: an empty MSA-2.
    const std::string unread = Hl7Acknowledgement(Hl7Header::Of("PID|1"), Hl7AckCode::Error, {"MSH", 0, "no MSH"}, "20261218083001", "4");
    EXPECT_NE(unread.find("\rMSA|AE||no MSH\rERR||MSH^1|"), std::string::npos);
}

} // namespace
