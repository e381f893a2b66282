// ASTM E1381's low level as a receiver sees it, and E1394's records.
#include "connect/AstmLink.h"
#include "connect/AstmRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A frame as the sender writes it; Checksum overrides the right one.
std::string Frame(int Number, const std::string& Text, char End = astm::ETX, const std::string& Checksum = {})
{
    const std::string body = std::to_string(Number) + Text + End;
    return astm::STX + body + (Checksum.empty() ? AstmChecksum(body) : Checksum) + "\r\n";
}

// What the receiver does with Bytes: each reply and frame as a short token
// ("ACK", "NAK", "frame:TEXT", "last:TEXT", "end", "dropped"), every frame taken.
std::vector<std::string> Receive(AstmReceiver& Link, const std::string& Bytes, Clock::time_point Now = Clock::now())
{
    std::vector<std::string> seen;
    Link.Push(Bytes);
    while (auto event = Link.Next(Now)) {
        switch (event->Kind) {
        case AstmEvent::Reply:
            seen.push_back(event->Byte == astm::ACK ? "ACK" : "NAK");
            break;
        case AstmEvent::Frame:
            seen.push_back((event->Last ? "last:" : "frame:") + event->Text);
            seen.push_back(Link.Answer(true, Now) == astm::ACK ? "ACK" : "NAK");
            break;
        case AstmEvent::Ended:
            seen.push_back("end");
            break;
        case AstmEvent::Dropped:
            seen.push_back("dropped");
            break;
        }
    }
    return seen;
}

using Seen = std::vector<std::string>;

TEST(AstmChecksum, SumsFrameNumberTextAndEndModulo256InUpperCaseHex)
{
    // "1" 0x31 + "A" 0x41 + ETX 0x03 = 0x75.
    EXPECT_EQ(AstmChecksum(std::string("1A") + astm::ETX), "75");
    // 0x31 + 0xFF + 0xFF + ETB 0x17 = 0x246: 46.
    EXPECT_EQ(AstmChecksum(std::string("1\xff\xff") + astm::ETB), "46");
    EXPECT_EQ(AstmChecksum(std::string("7") + "L|1|N\r" + astm::ETX), "0A");
}

TEST(AstmReceiver, AnswersEnqFramesAndEot)
{
    AstmReceiver link;
    EXPECT_EQ(Receive(link, std::string(1, astm::ENQ) + Frame(1, "H|\\^&\r") + Frame(2, "L|1\r") + astm::EOT),
              (Seen{"ACK", "last:H|\\^&\r", "ACK", "last:L|1\r", "ACK", "end"}));
    EXPECT_FALSE(link.InTransmission());
}

TEST(AstmReceiver, NaksABadFrameAndTakesItsRetransmission)
{
    const struct {
        const char* Case;
        std::string Bad;
    } cases[] = {
        {"checksum", Frame(1, "H|\\^&\r", astm::ETX, "00")},
        {"lower-case checksum", Frame(1, "P|1\r", astm::ETX, "6f")},
        {"frame number", Frame(3, "H|\\^&\r")},
        {"no checksum", std::string(1, astm::STX) + "1H|\\^&\r" + astm::ETX + "\r\n"},
        {"text over 240", Frame(1, std::string(241, 'x'))},
    };
    for (const auto& [name, bad] : cases) {
        SCOPED_TRACE(name);
        AstmReceiver link;
        const Seen seen = Receive(link, std::string(1, astm::ENQ) + bad + Frame(1, "H|\\^&\r") + astm::EOT);
        EXPECT_EQ(seen, (Seen{"ACK", "NAK", "last:H|\\^&\r", "ACK", "end"}));
    }
}

TEST(AstmReceiver, FrameNumbersRunFromOneToSevenThenZero)
{
    AstmReceiver link;
    std::string bytes(1, astm::ENQ);
    Seen expected{"ACK"};
    for (int i = 1; i <= 10; ++i) {
        bytes += Frame(i % 8, "x", astm::ETB);
        expected.insert(expected.end(), {"frame:x", "ACK"});
    }
    EXPECT_EQ(Receive(link, bytes), expected);
    // The frame before again (its ACK was lost): answered, not taken twice.
    EXPECT_EQ(Receive(link, Frame(2, "x", astm::ETB)), (Seen{"ACK"}));
    EXPECT_EQ(Receive(link, Frame(3, "y")), (Seen{"last:y", "ACK"}));
}

TEST(AstmReceiver, AFrameRefusedByTheCallerIsExpectedAgain)
{
    AstmReceiver link;
    const Clock::time_point now = Clock::now();
    link.Push(std::string(1, astm::ENQ) + Frame(1, "L|1\r"));
    ASSERT_EQ(link.Next(now)->Byte, astm::ACK);
    ASSERT_EQ(link.Next(now)->Kind, AstmEvent::Frame);
    EXPECT_EQ(link.Answer(false, now), astm::NAK);
    EXPECT_EQ(Receive(link, Frame(1, "L|1\r")), (Seen{"last:L|1\r", "ACK"}));
}

TEST(AstmReceiver, ATransmissionThatStopsIsDroppedAfterTheFrameWait)
{
    AstmReceiver link({.FrameWait = std::chrono::milliseconds(30000)});
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Receive(link, std::string(1, astm::ENQ) + Frame(1, "H|\\^&\r") + astm::STX + "2P|1", start),
              (Seen{"ACK", "last:H|\\^&\r", "ACK"}));
    EXPECT_FALSE(link.Next(start + std::chrono::seconds(29)));
    const auto dropped = link.Next(start + std::chrono::seconds(31));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->Kind, AstmEvent::Dropped);
    EXPECT_FALSE(link.InTransmission());
    // A new transmission starts from frame 1.
    EXPECT_EQ(Receive(link, std::string(1, astm::ENQ) + Frame(1, "H|\\^&\r")), (Seen{"ACK", "last:H|\\^&\r", "ACK"}));
}

TEST(AstmFrames, SplitsLongTextOverEtbFrames)
{
    const std::string text(500, 'r');
    AstmReceiver link;
    EXPECT_EQ(Receive(link, std::string(1, astm::ENQ) + AstmFrames(text)),
              (Seen{"ACK", "frame:" + text.substr(0, 240), "ACK", "frame:" + text.substr(240, 240), "ACK", "last:" + text.substr(480), "ACK"}));
}

const std::string QcMessage = "H|\\^&|||cobas-1^1.0|||||||P|1|20261218083000\r"
                              "P|1\r"
                              "O|1|QC-N-1||^^^GLU|R||||||Q\r"
                              "R|1|^^^GLU|5.9|mmol/L||N||F||jdoe||20261218082900|an-7\r"
                              "C|1|I|calibrated today\r"
                              "O|2|QC-P-2||^^^GLU|R||||||Q\r"
                              "R|1|^^^GLU|11.2|mmol/L||N||F||a&S&b||20261218082930\r"
                              "P|2\r"
                              "O|1|PAT-17||^^^GLU|R||||||N\r"
                              "R|1|^^^GLU|7.1|mmol/L||N||F||||20261218082900\r"
                              "L|1|N\r";

TEST(AstmRecords, ControlResultsComeFromOrdersMarkedQ)
{
    EXPECT_TRUE(AstmMessageComplete(QcMessage));
    EXPECT_FALSE(AstmMessageComplete(QcMessage.substr(0, QcMessage.size() - 1)));
    EXPECT_FALSE(AstmMessageComplete("H|\\^&\rLOT|1\r"));
    const InstrumentMessage read = ReadAstmMessage(QcMessage);
    EXPECT_EQ(read.Sender, "cobas-1");
    EXPECT_EQ(read.PatientResults, 1u);
    ASSERT_EQ(read.Results.size(), 2u);
    EXPECT_EQ(read.Results[0].Control, "QC-N-1");
    EXPECT_EQ(read.Results[0].Test, "GLU");
    EXPECT_EQ(read.Results[0].Value, 5.9);
    EXPECT_EQ(read.Results[0].Unit, "mmol/L");
    EXPECT_EQ(read.Results[0].Operator, "jdoe");
    EXPECT_EQ(read.Results[0].Time, "2026-12-18 08:29:00");
    EXPECT_EQ(read.Results[0].Instrument, "an-7");
    EXPECT_EQ(read.Results[1].Control, "QC-P-2");
    EXPECT_EQ(read.Results[1].Value, 11.2);
    EXPECT_EQ(read.Results[1].Operator, "a^b"); // escaped
    EXPECT_EQ(read.Results[1].Instrument, "cobas-1");
}

TEST(AstmRecords, ThePartKeptOfAMessageWithAPatientHoldsNoPatientRecords)
{
    const std::string kept = AstmControlPart(QcMessage);
    EXPECT_EQ(kept, "H|\\^&|||cobas-1^1.0|||||||P|1|20261218083000\r"
                    "O|1|QC-N-1||^^^GLU|R||||||Q\r"
                    "R|1|^^^GLU|5.9|mmol/L||N||F||jdoe||20261218082900|an-7\r"
                    "C|1|I|calibrated today\r"
                    "O|2|QC-P-2||^^^GLU|R||||||Q\r"
                    "R|1|^^^GLU|11.2|mmol/L||N||F||a&S&b||20261218082930\r"
                    "L|1|N\r");
    const InstrumentMessage read = ReadAstmMessage(kept);
    EXPECT_EQ(read.PatientResults, 0u);
    EXPECT_EQ(read.Results.size(), 2u);
}

TEST(AstmRecords, DelimitersComeFromTheHeader)
{
    const InstrumentMessage read = ReadAstmMessage("H!@#$!!!!an\nO!1!C1!!!!!!!!!Q\nR!1!###T!4.5!!!!!!!!!20261218080000\nL!1\n");
    ASSERT_EQ(read.Results.size(), 1u);
    EXPECT_EQ(read.Results[0].Test, "T");
    EXPECT_EQ(read.Results[0].Value, 4.5);
}

TEST(AstmRecords, AMessageThatCannotBeReadNamesTheRecordAndField)
{
    const std::string h = "H|\\^&|||an|||||||P|1|20261218083000\r";
    const std::string o = "O|1|C1||^^^GLU|R||||||Q\r";
    const struct {
        std::string Text;
        std::string Record;
        int Field;
    } cases[] = {
        {"P|1\rL|1\r", "H", 0},
        {"H|\\^\r", "H", 0},
        {"H|\\\\&|\rL|1\r", "H", 2},
        {h + "R|1|^^^GLU|5\rL|1\r", "R", 0},
        {h + o + "R|1|^^^GLU|high\rL|1\r", "R", 4},
        {h + o + "R|1|||5\rL|1\r", "R", 3},
        {h + "O|1|||^^^GLU|R||||||Q\rL|1\r", "O", 3},
        {h + o + "R|1|^^^GLU|5|||||||||2026-12-18\rL|1\r", "R", 13},
        {h + o + "X|1\rL|1\r", "X", 0},
        {h + o, "L", 0},
        // An instrument name too long for the store's names: the instrument's field, else the sender's.
        {h + o + "R|1|^^^GLU|5|||||||||20261218080000|" + std::string(256, 'i') + "\rL|1\r", "R", 14},
        {"H|\\^&|||" + std::string(256, 'a') + "|||||||P|1|20261218083000\r" + o + "R|1|^^^GLU|5|||||||||20261218080000\rL|1\r", "H", 5},
    };
    for (const auto& [text, record, field] : cases) {
        SCOPED_TRACE(text);
        try {
            ReadAstmMessage(text);
            ADD_FAILURE() << "read";
        } catch (const InstrumentMessageError& error) {
            EXPECT_EQ(error.Segment(), record);
            EXPECT_EQ(error.Field(), field);
        }
    }
}

} // namespace
