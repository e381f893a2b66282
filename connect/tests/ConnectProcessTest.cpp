// westgard-connect as a lab runs it: the real program on a store of each
// engine, fed by Debian's MLLP client (python3-hl7's mllp_send) and by an
// ASTM client written here that frames as E1381 says.
#include "ChildProcess.h"
#include "PgOwnCluster.h"
#include "PgTestDatabase.h"
#include "ShellCommand.h"
#include "TempDir.h"

#include "connect/AstmLink.h"
#include "connect/Mllp.h"
#include "postgres/PgConnection.h"
#include "store/QcStore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace {

// The parameter that makes each TEST_P of ConnectProcess run once on a store in a file and once on
// a PostgreSQL server. StoreHold also chooses its way of locking by it.
enum class Engine { Sqlite, Postgres };

// Gives the suffix of each test's name, so that a failure shows its engine. GoogleTest takes only
// letters, digits and underscores here, and the suffixes have to differ.
std::string EngineName(const ::testing::TestParamInfo<Engine>& Info) { return Info.param == Engine::Sqlite ? "Sqlite" : "Postgres"; }

const std::string Connect = WESTGARD_CONNECT;
const std::string StoreTool = WESTGARD_STORE;
constexpr auto Patience = std::chrono::seconds(30); // a limit for a hung program, never a measure

// A file that does not exist reads as empty text. Start counts on that, because it polls the log
// before the service may have made it. Reading to the end of the stream, and not by the file's
// size, also suits /proc/net/tcp, whose size is given as 0.
std::string FileText(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that do not overlap: the search goes on after the end of the last one, so "aa" is
// found twice in "aaaa". Part must not be empty, for it would be found at the same place forever.
std::size_t Occurrences(const std::string& Text, const std::string& Part)
{
    std::size_t count = 0;
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size()))
        ++count;
    return count;
}

// A TCP client of the service on 127.0.0.1.
class Client {
public:
    // A connection that fails is recorded with ADD_FAILURE and not ASSERT, because a fatal
    // assertion returns from its function and cannot be used in a constructor. The test goes on,
    // and its later reads come back empty.
    explicit Client(int Port)
    {
        // Close-on-exec keeps this socket out of the programs a test starts while the client
        // lives. A copy inherited by a service or a tool would hold the connection open after the
        // destructor closed this one.
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(Port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot connect to port " << Port;
    }
    ~Client() { ::close(FSocket); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The socket blocks, so a long text returns only when the kernel has taken it. MSG_NOSIGNAL
    // turns a write to a closed connection into an error; without it SIGPIPE would end the whole
    // test program.
    void Send(const std::string& Bytes) const { ::send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL); }
    // The kernel picks the client's port when it connects. ReadByService needs that port to find
    // this connection's lines in the kernel's table.
    int LocalPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    // Bytes until Until is among them, or any bytes for an empty Until (or the limit, or the peer closed).
    std::string ReadUntil(const std::string& Until) const
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + Patience;
        // With an empty Until the loop ends after the first bytes received. Otherwise all that
        // came so far is searched after each read, so a mark split over two reads is still found.
        while ((Until.empty() ? got.empty() : got.find(Until) == std::string::npos) && std::chrono::steady_clock::now() < end) {
            pollfd wait{FSocket, POLLIN, 0};
            // The poll waits 100 ms at most, so the limit is looked at again that often even when
            // the peer stays silent.
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
            // A closed or broken connection ends the wait at once. The caller gets what came
            // before it, and sees the failure by not finding what it looks for.
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // An ASTM sender's one byte of answer.
    char Answer(const std::string& Bytes) const
    {
        // One send must bring one answer: whatever came in the read after the first byte is
        // dropped. Silence gives '\0', which is neither ACK nor NAK, so a comparison with either
        // of them fails.
        Send(Bytes);
        const std::string got = ReadUntil({});
        return got.empty() ? '\0' : got.front();
    }
    // An HL7 message sent and its ACK.
    std::string Hl7(const std::string& Message) const
    {
        // The answer is complete at the end byte and the CR of its MLLP frame, so the test never
        // looks into half an ACK. Sending the next message only after that keeps each ACK paired
        // with its message.
        Send(MllpFrame(Message));
        return ReadUntil(std::string(1, MllpEnd) + "\r");
    }

private:
    int FSocket = -1;
};

// A store with targets of two levels, the map of the lab's controls, and the service on them.
class ServiceFixture : public ::testing::Test {
protected:
    // Builds the store by the command line tool in the order its parts depend on each other: the
    // store, its targets, its mappings, and only then the service. A fatal assertion leaves only
    // this method, so the test body is not stopped by it directly.
    void Prepare(const std::string& Store)
    {
        FStore = Store;
        ASSERT_EQ(Tool("init " + ShellQuoted(FStore)).Status, 0);
        // These targets decide the verdicts of the tests' values. For level 1, 5.6 is (5.6 - 5.5)
        // / 0.2 = 0.5 SD from the mean and 6.2 is 3.5 SD; for level 2, 11.3 is 0.75 SD and 10.6 is
        // -1 SD.
        for (const auto& [level, mean, sd] : {std::tuple{"1", "5.5", "0.2"}, std::tuple{"2", "11", "0.4"}})
            ASSERT_EQ(Tool("targets " + ShellQuoted(FStore) + " --analyte Glucose --lot L1 --level " + level + " --mean " + mean + " --sd " + sd)
                          .Status,
                      0);
        // The star maps the test GLU for cobas-1 and an-7 alike, the instruments of the HL7 and
        // the ASTM messages. It is quoted so that the shell does not expand it to file names.
        for (const std::string& mapping : {std::string("--instrument '*' --test GLU --analyte Glucose"), std::string("--control QC-N --lot L1 --level 1"),
                                           std::string("--control QC-P --lot L1 --level 2")})
            ASSERT_EQ(Tool("map " + ShellQuoted(FStore) + " " + mapping).Status, 0);
        Start();
    }

    // The tool runs in UTC, as Start makes the service do, so the times both of them handle agree
    // whatever the zone of the machine.
    static ShellResult Tool(const std::string& Arguments) { return RunShell("TZ=UTC " + StoreTool + " " + Arguments); }

    // The service on the store, listening on free ports, with Options besides.
    void Start(const std::vector<std::string>& Options = {})
    {
        // Each start writes a log of its own, and Log() reads the latest only. So a wait or a
        // count in a test cannot be met by a line of the service that ran before.
        FLog = FDir / ("connect-" + std::to_string(++FStarts) + ".log");
        // The ports of an earlier service must be forgotten first, or the loop below would end at
        // once and the clients would connect to ports nobody listens on.
        FHl7 = FAstm = 0;
        // Port 0 lets the kernel choose a free port, so tests can run side by side. The service
        // says in its log which port it got, and PortOf reads it there.
        std::vector<std::string> arguments{Connect, FStore, "--hl7", "0", "--astm", "0"};
        arguments.insert(arguments.end(), Options.begin(), Options.end());
        // The pointers lead into the strings of arguments, so they are taken after the last
        // insertion: growing the vector later could move the strings and leave the pointers
        // dangling. execv needs the null pointer at the end.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string log = FLog;
        FService = std::make_unique<ChildProcess>([&] {
            // The log file takes the place of the service's standard error before the exec, so
            // everything it writes there, even a reason for not starting, can be shown by a
            // failing assertion.
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::setenv("TZ", "UTC", 1);
            ::execv(Connect.c_str(), argv.data());
        });
        const auto end = std::chrono::steady_clock::now() + Patience;
        // Both ports have to be known before a test may connect. If the service ends early or
        // hangs, the loop runs to its limit and the assertions below print the log.
        while ((FHl7 == 0 || FAstm == 0) && std::chrono::steady_clock::now() < end) {
            FHl7 = PortOf("HL7");
            FAstm = PortOf("ASTM");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(FHl7, 0) << Log();
        ASSERT_NE(FAstm, 0) << Log();
    }
    int PortOf(const std::string& Protocol) const
    {
        const std::string text = Log(), mark = "listening for " + Protocol + " on 127.0.0.1:";
        const std::size_t at = text.find(mark);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + mark.size());
    }
    std::string Log() const { return FileText(FLog); }
    // Ends the service as a lab's init system does; its exit status.
    int Stop()
    {
        ::kill(FService->Pid(), SIGTERM);
        // A service that ends in order gives 0. For one ended by a signal the tests expect 128
        // plus the signal's number.
        return FService->Wait(Patience);
    }

    // The runs of Glucose as "VALUE,VALUE" of their levels in order.
    std::vector<std::string> Runs() const
    {
        // Reads the store directly and not through the service or the tool, so it also shows what
        // is stored while the service runs. A run comes out as "1=5.60,2=11.3", and a run still
        // open is not in the list.
        std::vector<std::string> runs;
        QcRunQuery query;
        query.Analyte = "Glucose";
        query.Depth = QcRunDepth::Details;
        for (const QcRunRecord& run : QcStore::Open(FStore)->Runs(query)) {
            std::string values;
            // std::to_string writes six decimals, and the first four characters are kept: 5.6
            // becomes "5.600000" and then "5.60", 11.3 becomes "11.300000" and then "11.3".
            // Expected values in the tests must be written in that form.
            for (const QcStoredResult& result : run.Results)
                values += (values.empty() ? "" : ",") + result.Level + "=" + std::to_string(result.Value).substr(0, 4);
            runs.push_back(values);
        }
        return runs;
    }

    // Declared first and so destroyed last among these members: the logs and a store in a file
    // outlast FService.
    TempDir FDir;
    // The path of a file or the connection information of a server. The same text names the store
    // to the service, the tool, QcStore::Open and StoreHold, and in a shell command it goes
    // through ShellQuoted.
    std::string FStore;
    std::string FLog;
    int FStarts = 0;
    std::unique_ptr<ChildProcess> FService;
    int FHl7 = 0;
    int FAstm = 0;
};

class ConnectProcess : public ServiceFixture, public ::testing::WithParamInterface<Engine> {
protected:
    // Each test gets a store of its own, so the ids, run names and line counts it expects start
    // from nothing.
    void SetUp() override
    {
        if (GetParam() == Engine::Postgres) {
            WESTGARD_REQUIRE_POSTGRES();
            FDatabase = std::make_unique<PgTestDatabase>();
            Prepare(FDatabase->ConnInfo());
        } else {
            Prepare(FDir / "qc.db");
        }
    }
    std::unique_ptr<PgTestDatabase> FDatabase;
};

// Builds an OUL^R22 message with one specimen and one result for each control. The control's
// identifier is in SPM-2, the role Q for a control in SPM-11, the value in OBX-5 and the time in
// OBX-14. Tests change these texts by search and replace, so a change of the fields here can leave
// such a search without its match.
std::string Oul(const std::string& Id, const std::vector<std::tuple<std::string, std::string, std::string>>& Controls)
{
    std::string text = "MSH|^~\\&|cobas-1|LAB|LIS|LAB|20261218083000||OUL^R22^OUL_R22|" + Id + "|P|2.5.1\r";
    int n = 0;
    for (const auto& [control, value, time] : Controls)
        text += "SPM|" + std::to_string(++n) + "|" + control + "|||||||||Q\rOBX|1|NM|GLU^Glucose||" + value + "|mmol/L|||||F|||" + time + "\r";
    return text;
}

// An ASTM message of one control result a record, each Result (control, value, time).
std::string AstmMessage(const std::vector<std::tuple<std::string, std::string, std::string>>& Results)
{
    // H-5 carries the instrument with a second component; the tests expect an-7 alone as the
    // sender. The control is in O-3, the Q in O-12, the value in R-4 and the time in R-13. The
    // records number three and two for each result, so one result makes 5 frames and two results
    // make 7.
    std::string text = "H|\\^&|||an-7^2.1|||||||P|1|20261218090000\rP|1\r";
    int n = 0;
    for (const auto& [control, value, time] : Results) {
        text += "O|" + std::to_string(++n) + "|" + control + "||^^^GLU|R||||||Q\r";
        text += "R|1|^^^GLU|" + value + "|mmol/L||N||F||op||" + time + "\r";
    }
    return text + "L|1|N\r";
}

// Frames each record of Message in a frame of its own, numbered from 1.
std::vector<std::string> RecordFrames(const std::string& Message)
{
    std::vector<std::string> frames;
    std::size_t start = 0;
    int number = 1;
    while (start < Message.size()) {
        // Each record has to end in CR. Without one, npos + 1 is 0, start would go back to 0 and
        // the loop would not end.
        const std::size_t end = Message.find('\r', start) + 1;
        // The checksum covers the frame's number, its text and the ETX, but not the STX before
        // them. That is why body is put together first and the STX added outside it.
        const std::string body = std::to_string(number) + Message.substr(start, end - start) + astm::ETX;
        frames.push_back(astm::STX + body + AstmChecksum(body) + "\r\n");
        // Frame numbers have one digit and go 1 to 7, then 0, then 1 again: the eighth frame of a
        // message is numbered 0.
        number = (number + 1) % 8;
        start = end;
    }
    return frames;
}

// Frames Message in frames of 240 characters, each but the last ended by ETB, numbered from 1.
std::vector<std::string> EtbFrames(const std::string& Message)
{
    std::vector<std::string> frames;
    // Cuts by length only, so a record may run on from one frame into the next. A message of
    // exactly 480 characters gives two frames: for the second, 240 + 240 >= 480 holds and it ends
    // in ETX.
    for (std::size_t at = 0, n = 1; at < Message.size(); at += 240, ++n) {
        const std::string body = std::to_string(n % 8) + Message.substr(at, 240) + (at + 240 >= Message.size() ? astm::ETX : astm::ETB);
        frames.push_back(astm::STX + body + AstmChecksum(body) + "\r\n");
    }
    return frames;
}

// Letters and digits as an analyser's identifiers of Length characters, different each call.
std::string Identifier(std::size_t Length)
{
    // The state lives on between calls, so two calls give different texts, and its fixed start
    // gives the same sequence each time the program makes the same calls. It has no lock and
    // belongs on one thread.
    static std::uint64_t state = 88172645463325252u;
    static const char signs[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    while (text.size() < Length) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The size of the array counts its terminating null, so one is taken off: the index runs
        // over the 62 letters and digits.
        text += signs[state % (sizeof signs - 1)];
    }
    return text;
}

// Sends a whole transmission frame by frame; the answers, one letter each (A for ACK, N for NAK).
std::string Transmit(const Client& To, const std::vector<std::string>& Frames)
{
    // The result has one letter more than there are frames, because the first answers the ENQ. A
    // refused frame does not stop the sending, and silence counts as N. The EOT gets no answer, so
    // it is sent without waiting for one.
    std::string answers;
    answers += To.Answer(std::string(1, astm::ENQ)) == astm::ACK ? 'A' : 'N';
    for (const std::string& frame : Frames)
        answers += To.Answer(frame) == astm::ACK ? 'A' : 'N';
    To.Send(std::string(1, astm::EOT));
    return answers;
}

// Compares two ways into a store, the service and the tool's CSV import, by the text the tool
// prints of each. The messages and the CSV file carry the same four values.
TEST_P(ConnectProcess, Hl7FromDebiansMllpClientStoresWhatACsvImportOfTheSameValuesStores)
{
    ASSERT_EQ(::access("/usr/bin/mllp_send", X_OK), 0) << "mllp_send (python3-hl7, in the Makefile's PACKAGES) is not installed: make deps";
    // Run one: level 1 and level 2 in two messages; run two: both levels in one.
    const std::string messages = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}}) + "\n" +
                                 Oul("MSG-2", {{"QC-P", "11.3", "20261218080500"}}) + "\n" +
                                 Oul("MSG-3", {{"QC-N", "6.2", "20261218160000"}, {"QC-P", "10.6", "20261218160000"}}) + "\n";
    std::ofstream(FDir / "qc.hl7") << messages;
    // With --loose the client takes a plain file of messages and puts the MLLP framing on them
    // itself. The ACKs it prints are checked below, one for each message id.
    const ShellResult sent = RunShell("mllp_send --loose --file " + ShellQuoted(FDir / "qc.hl7") + " -p " + std::to_string(FHl7) + " 127.0.0.1");
    ASSERT_EQ(sent.Status, 0) << sent.Err;
    for (const char* id : {"MSG-1", "MSG-2", "MSG-3"})
        EXPECT_NE(sent.Out.find(std::string("\rMSA|AA|") + id + "\r"), std::string::npos) << id << ": " << sent.Out;
    EXPECT_EQ(Stop(), 0) << Log();

    // The same values as a CSV file, imported with the names the service gives.
    TempDir other;
    const std::string csvStore = other / "csv.db";
    ASSERT_EQ(Tool("init " + csvStore).Status, 0);
    for (const auto& [level, mean, sd] : {std::tuple{"1", "5.5", "0.2"}, std::tuple{"2", "11", "0.4"}})
        ASSERT_EQ(Tool("targets " + csvStore + " --analyte Glucose --lot L1 --level " + level + " --mean " + mean + " --sd " + sd).Status, 0);
    // Level 2 of the first run was measured at 08:05, yet stands here at 08:00, because the
    // service names and dates a run by its first result.
    std::ofstream(other / "qc.csv") << "Run,Time,Level,Value\n"
                                       "2026-12-18 08:00 cobas-1,2026-12-18 08:00:00,1,5.6\n"
                                       "2026-12-18 08:00 cobas-1,2026-12-18 08:00:00,2,11.3\n"
                                       "2026-12-18 16:00 cobas-1,2026-12-18 16:00:00,1,6.2\n"
                                       "2026-12-18 16:00 cobas-1,2026-12-18 16:00:00,2,10.6\n";
    ASSERT_EQ(Tool("import " + csvStore + " --analyte Glucose --lot L1 --instrument cobas-1 --run Run --level Level --time Time " +
                   ShellQuoted(other / "qc.csv"))
                  .Status,
              0);
    const ShellResult served = Tool("runs " + ShellQuoted(FStore) + " --analyte Glucose");
    const ShellResult imported = Tool("runs " + csvStore + " --analyte Glucose");
    // The operator is the login of each store's engine (the CSV file's store is always a file).
    const auto withoutOperator = [](const std::string& Text) {
        std::string out;
        std::istringstream in(Text);
        for (std::string line; std::getline(in, line);) {
            // After four steps at is the fourth comma of the line and end the fifth. What lies
            // between them, the fifth field, is cut out: "run,time,instrument,L1,op,x" becomes
            // "run,time,instrument,L1,x". A line with fewer commas is kept whole.
            std::size_t at = 0;
            for (int field = 0; field < 4 && at != std::string::npos; ++field)
                at = line.find(',', at + 1);
            const std::size_t end = at == std::string::npos ? at : line.find(',', at + 1);
            out += (end == std::string::npos ? line : line.substr(0, at) + line.substr(end)) + "\n";
        }
        return out;
    };
    EXPECT_EQ(withoutOperator(served.Out), withoutOperator(imported.Out));
    const std::size_t second = served.Out.find("2026-12-18 16:00 cobas-1,2026-12-18 16:00:00,cobas-1,L1,");
    ASSERT_NE(second, std::string::npos) << served.Out;
    // The search starts at the second run, so a verdict of the first cannot satisfy it. The value
    // 6.2 is 3.5 SD above its mean, past both 2 and 3 SD, so both rules are named and the run is
    // rejected.
    EXPECT_NE(served.Out.find(",reject,\"1-2s,1-3s\"", second), std::string::npos) << served.Out;
}

TEST_P(ConnectProcess, AstmMessagesOfBothLevelsOrOneLevelEachMakeRuns)
{
    const Client analyser(FAstm);
    // One message with both levels.
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218080000"}, {"QC-P", "11.0", "20261218080000"}})))
                  .find('N'),
              std::string::npos);
    // Two messages, one level each.
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.6", "20261218090000"}}))), "AAAAAA");
    // Only the run of the first message is there: level 1 of the second is acknowledged, but its
    // run stays open until level 2 comes.
    EXPECT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-P", "11.1", "20261218090500"}}))), "AAAAAA");
    // A frame with a bad checksum is refused, and its retransmission taken.
    std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.4", "20261218100000"}, {"QC-P", "10.9", "20261218100000"}}));
    // The records are H, P, O, R, O, R and L, so index 3 is the first result. A frame ends in two
    // checksum digits, CR and LF, which makes size - 4 the first digit; it is changed to another
    // valid digit, so only the checksum is wrong.
    std::string bad = frames[3];
    bad[bad.size() - 4] = bad[bad.size() - 4] == '0' ? '1' : '0';
    frames.insert(frames.begin() + 3, bad);
    // Nine answers for the ENQ and eight frames. The fifth is the NAK of the spoilt frame, and the
    // good frame with the same number right after it is accepted.
    EXPECT_EQ(Transmit(analyser, frames), "AAAANAAAA");
    // A message split over ETB frames of at most 240 characters.
    const std::string longOperator(300, 'o');
    std::string message = AstmMessage({{"QC-N", "5.7", "20261218110000"}, {"QC-P", "11.2", "20261218110000"}});
    // Three hundred characters in the operator's field of the first result take the message past
    // one frame, so that EtbFrames has to split it.
    message.replace(message.find("||op||"), 6, "||" + longOperator + "||");
    const std::vector<std::string> split = EtbFrames(message);
    ASSERT_GE(split.size(), 2u);
    EXPECT_EQ(Transmit(analyser, split), std::string(split.size() + 1, 'A'));
    // A control the store does not know is acknowledged and held.
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-X", "5.5", "20261218120000"}}))), "AAAAAA");
    // QC-X adds no run, and neither the frame sent twice nor the split message changed a value or
    // added a run.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.50,2=11.0", "1=5.60,2=11.1", "1=5.40,2=10.9", "1=5.70,2=11.2"}));
    EXPECT_EQ(Stop(), 0);
    const std::string held = Tool("inbox " + ShellQuoted(FStore) + " --held").Out;
    // The peer is recorded with its address and port, and the sender is the first component of H-5
    // only, without the version behind it.
    EXPECT_NE(held.find(",ASTM,127.0.0.1:"), std::string::npos) << held;
    EXPECT_NE(held.find(",an-7,held,control QC-X is not mapped"), std::string::npos) << held;
}

// Both HL7 messages lie in one minute, at 08:00:10 and 08:00:40, and each completes a run by
// itself. The same is done over ASTM within one message, where the name of the second run must
// already take account of the first.
TEST_P(ConnectProcess, RunsAreNamedAsTheWindowNamesThemAndTheStoresCommandsTakeThoseNames)
{
    const Client lis(FHl7);
    // A run at its first result's minute and its instrument; the second run of that minute is #2.
    EXPECT_NE(lis.Hl7(Oul("MSG-1", {{"QC-N", "5.6", "20261218080010"}, {"QC-P", "11.3", "20261218080010"}})).find("MSA|AA|MSG-1\r"), std::string::npos);
    const std::string second = Oul("MSG-2", {{"QC-N", "6.3", "20261218080040"}, {"QC-P", "11.0", "20261218080040"}});
    EXPECT_NE(lis.Hl7(second).find("MSA|AA|MSG-2\r"), std::string::npos);
    // Sent again, it is the same message, not a third run of that minute.
    EXPECT_NE(lis.Hl7(second).find("MSA|AA|MSG-2\r"), std::string::npos);
    // Two runs of one minute in one ASTM message, stored in one transaction.
    const Client analyser(FAstm);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.0", "20261218090000"},
                                                           {"QC-N", "5.4", "20261218090030"}, {"QC-P", "10.9", "20261218090030"}})))
                  .find('N'),
              std::string::npos);
    EXPECT_EQ(Stop(), 0);
    std::vector<std::string> names;
    const ShellResult runs = Tool("runs " + ShellQuoted(FStore) + " --analyte Glucose");
    std::istringstream lines(runs.Out);
    // The name is the first field of each line. The first line is the header, so the list of names
    // begins with "run".
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(names, (std::vector<std::string>{"run", "2026-12-18 08:00 cobas-1", "2026-12-18 08:00 cobas-1 #2", "2026-12-18 09:00 an-7",
                                               "2026-12-18 09:00 an-7 #2"}))
        << runs.Out;
    EXPECT_NE(runs.Out.find("2026-12-18 08:00 cobas-1 #2,2026-12-18 08:00:40,cobas-1,L1,"), std::string::npos) << runs.Out;
    const ShellResult decided =
        Tool("decide " + ShellQuoted(FStore) + " --analyte Glucose '2026-12-18 08:00 cobas-1 #2' --reject --reason shift --action recalibrated");
    EXPECT_EQ(decided.Status, 0) << decided.Err;
    // A decision must not rename the run or change its time, so the same beginning of its line is
    // looked for again.
    EXPECT_NE(Tool("runs " + ShellQuoted(FStore) + " --analyte Glucose").Out.find("2026-12-18 08:00 cobas-1 #2,2026-12-18 08:00:40,cobas-1,L1,"),
              std::string::npos);
}

TEST_P(ConnectProcess, KeysOfSeveralKilobytesAreKeptOnceAndAnInstrumentNameTooLongIsRefusedBeforeAnythingIsStored)
{
    const Client lis(FHl7);
    const std::string id = Identifier(6000); // MSH-10
    const std::string message = Oul(id, {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    for (int sent = 0; sent < 2; ++sent)
        EXPECT_NE(lis.Hl7(message).find("MSA|AA|" + id + "\r"), std::string::npos) << Log();
    const Client analyser(FAstm);
    // An identifier of 5000 characters does not fit one record in a frame, so the message goes in
    // ETB frames of 240.
    const std::vector<std::string> specimen = EtbFrames(AstmMessage({{Identifier(5000), "5.5", "20261218090000"}})); // O-3, not mapped: held
    for (int sent = 0; sent < 2; ++sent)
        EXPECT_EQ(Transmit(analyser, specimen), std::string(specimen.size() + 1, 'A')) << Log();

    // An instrument's name becomes the store's: one too long is refused before anything is stored.
    std::string longSender = Oul("MSG-2", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}});
    // The first "cobas-1" in the message is the one in MSH-3, which is also the place the ERR
    // segment names. With 256 bytes it is one over the limit, and the message MSG-3 below tries
    // exactly 255.
    longSender.replace(longSender.find("cobas-1"), 7, Identifier(256));
    EXPECT_NE(lis.Hl7(longSender).find("MSA|AE|MSG-2|an instrument name of 256 bytes, over 255, is refused\rERR||MSH^1^3|"), std::string::npos);
    std::string longInstrument = AstmMessage({{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}});
    longInstrument.replace(longInstrument.find("an-7"), 4, Identifier(300));
    const std::vector<std::string> refused = EtbFrames(longInstrument);
    // The name can only be refused when the message is whole, so the ENQ and all frames but the
    // last get an ACK and the last one the NAK. That is size times A and then one N.
    EXPECT_EQ(Transmit(analyser, refused), std::string(refused.size(), 'A') + "N");
    EXPECT_NE(Log().find("H-5: an instrument name of 300 bytes, over 255, is refused: NAK"), std::string::npos) << Log();
    std::string longest = Oul("MSG-3", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}});
    longest.replace(longest.find("cobas-1"), 7, std::string(255, 'c'));
    EXPECT_NE(lis.Hl7(longest).find("MSA|AA|MSG-3\r"), std::string::npos) << "255 bytes are taken";
    EXPECT_EQ(Stop(), 0);

    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.90,2=11.0"}));
    const std::vector<QcInboxMessage> inbox = QcStore::Open(FStore)->Inbox();
    // Five messages are kept: the long HL7 one and its repeat, the held ASTM one and its repeat,
    // and MSG-3. The two refused for their instrument's name left nothing.
    ASSERT_EQ(inbox.size(), 5u);
    EXPECT_EQ(inbox[0].Key, "HL7 cobas-1 " + id);
    EXPECT_EQ(inbox[1].DuplicateOf, inbox[0].Id);
    EXPECT_EQ(inbox[2].State, QcInboxState::Held);
    EXPECT_GT(inbox[2].Key.size(), 5000u);
    EXPECT_EQ(inbox[3].DuplicateOf, inbox[2].Id);
    EXPECT_EQ(inbox[4].Sender, std::string(255, 'c'));
}

TEST_P(ConnectProcess, PatientResultsAreAnsweredAndNotStoredAndTheSameMessageAgainMakesOneRun)
{
    const Client lis(FHl7);
    std::string patient = Oul("P-1", {{"PAT-17", "7.1", "20261218080000"}});
    // Turns the specimen's role in SPM-11 from Q, a control, to P, a patient. All else in the
    // message stays that of a control result.
    patient.replace(patient.find("|||||||||Q"), 10, "|||||||||P");
    EXPECT_NE(lis.Hl7(patient).find("MSA|AA|P-1\r"), std::string::npos);
    const std::string both = Oul("MSG-9", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    EXPECT_NE(lis.Hl7(both).find("MSA|AA|MSG-9\r"), std::string::npos);
    EXPECT_NE(lis.Hl7(both).find("MSA|AA|MSG-9\r"), std::string::npos);
    const Client analyser(FAstm);
    const std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.0", "20261218090000"}}));
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAA");
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAA");
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(Log().find("1 patient results not taken"), std::string::npos) << Log();
    // The store, not the service's memory, knows them: a service started again takes neither twice.
    Start();
    const Client again(FHl7);
    EXPECT_NE(again.Hl7(both).find("MSA|AA|MSG-9\r"), std::string::npos);
    const Client analyserAgain(FAstm);
    EXPECT_EQ(Transmit(analyserAgain, frames), "AAAAAAAA");
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.50,2=11.0"}));
    // The patient's message is not kept; each message sent again is, as a duplicate of the first.
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    // Seven lines are the header and six messages: the HL7 message and the ASTM one were each sent
    // three times, twice to the first service and once to the second. One of each is posted and
    // the other four are duplicates.
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), '\n'), 7) << inbox;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 2u) << inbox;
    EXPECT_EQ(Occurrences(inbox, ",duplicate,the same message as "), 4u) << inbox;
}

// Follows two messages held for different reasons, a control that is not mapped and a level with
// no target. A retry by the tool settles the first and the service by itself the second.
TEST_P(ConnectProcess, AMessageNotMappedIsHeldAndPostedOnceAfterItsMappingAndARetry)
{
    const std::string store = ShellQuoted(FStore);
    const Client lis(FHl7);
    // Held, and with a patient's specimen in it too.
    const std::string withPatient = Oul("MSG-1", {{"QC-X", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}}) +
                                    "SPM|3|PAT-17|||||||||P\rOBX|1|NM|GLU^Glucose||7.1|mmol/L|||||F\r";
    EXPECT_NE(lis.Hl7(withPatient).find("MSA|AA|MSG-1\r"), std::string::npos);
    ASSERT_EQ(Tool("map " + store + " --control QC-3 --lot L1 --level 3").Status, 0);
    EXPECT_NE(lis.Hl7(Oul("MSG-2", {{"QC-3", "20.1", "20261218090000"}})).find("MSA|AA|MSG-2\r"), std::string::npos);
    std::string patient = Oul("P-1", {{"PAT-17", "7.1", "20261218080000"}});
    patient.replace(patient.find("|||||||||Q"), 10, "|||||||||P");
    EXPECT_NE(lis.Hl7(patient).find("MSA|AA|P-1\r"), std::string::npos);
    EXPECT_EQ(Stop(), 0);
    // The control QC-P of the first message is mapped, but it is not posted alone: one result that
    // does not map holds the whole message.
    EXPECT_EQ(Runs(), std::vector<std::string>{});
    const std::string held = Tool("inbox " + store + " --held").Out;
    EXPECT_NE(held.find(",held,control QC-X is not mapped to a lot and level\n"), std::string::npos) << held;
    EXPECT_NE(held.find(",held,Glucose lot L1 level 3 has no target\n"), std::string::npos) << held;
    EXPECT_EQ(Tool("inbox " + store).Out, held); // the patient's message is not kept
    for (const QcInboxMessage& message : QcStore::Open(FStore)->Inbox())
        EXPECT_EQ(message.Text.find("PAT-17"), std::string::npos) << "no patient's result is kept: " << message.Text;

    ASSERT_EQ(Tool("map " + store + " --control QC-X --lot L1 --level 1").Status, 0);
    const ShellResult retried = Tool("inbox " + store + " --retry");
    EXPECT_EQ(retried.Status, 0) << retried.Err;
    EXPECT_NE(retried.Out.find("maps now"), std::string::npos) << retried.Out;
    EXPECT_NE(retried.Out.find("\n1 message still held\n"), std::string::npos) << retried.Out;
    const ShellResult again = Tool("inbox " + store + " --retry");
    // A retry that takes nothing prints only its count. The message taken by the first retry is no
    // longer held and is not posted again.
    EXPECT_EQ(again.Out, "1 message still held\n") << again.Err;
    // With --held, the retry says which are still held.
    const ShellResult which = Tool("inbox " + store + " --held --retry");
    EXPECT_EQ(which.Out, Tool("inbox " + store + " --held").Out) << which.Err;
    EXPECT_NE(which.Out.find(",held,Glucose lot L1 level 3 has no target\n"), std::string::npos) << which.Out;
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"}));
    const std::string after = Tool("inbox " + store + " --held").Out;
    EXPECT_EQ(after.find("QC-X"), std::string::npos) << after;
    EXPECT_NE(after.find("level 3 has no target"), std::string::npos) << after;

    // The running service retries by itself when it sees the store change.
    Start();
    ASSERT_EQ(Tool("targets " + store + " --analyte Glucose --lot L1 --level 3 --mean 20 --sd 1").Status, 0);
    const auto end = std::chrono::steady_clock::now() + Patience;
    // The store is asked again and again, because the service looks for changes in its own time
    // and the tool's command does not wait for it.
    while (Tool("inbox " + store + " --held").Out.find("level 3") != std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(Log().find("maps now"), std::string::npos) << Log();
    EXPECT_EQ(Stop(), 0); // its run of one level of three is posted as the service ends
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "3=20.1"}));
    const std::string inbox = Tool("inbox " + store).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 2u) << inbox;
}

// Holds three messages, each missing something else, and then supplies one thing at a time. The
// counts of "maps now" in the log show that no change makes the service take a message more than
// once.
TEST_P(ConnectProcess, TheServiceRetriesItsHeldMessagesOnceAfterEachMappingOrTargetItSeesAndMappingsMadeWhileItWasAway)
{
    const std::string store = ShellQuoted(FStore);
    const auto heldWith = [&](const std::string& Reason) { return Tool("inbox " + store + " --held").Out.find(Reason) != std::string::npos; };
    // Waits until the service has taken the message held for Reason (a limit for a hung service, never a measure).
    const auto untilTaken = [&](const std::string& Reason) {
        const auto end = std::chrono::steady_clock::now() + Patience;
        while (heldWith(Reason) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return !heldWith(Reason);
    };
    const Client lis(FHl7);
    std::string otherTest = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    // Both texts have 11 characters, and the replaced one is no longer a match, so searching on
    // from the same place finds the next result and ends after the last.
    for (std::size_t at = otherTest.find("GLU^Glucose"); at != std::string::npos; at = otherTest.find("GLU^Glucose", at))
        otherTest.replace(at, 11, "GLX^Glucose");
    EXPECT_NE(lis.Hl7(otherTest).find("MSA|AA|MSG-1\r"), std::string::npos);
    const Client analyser(FAstm);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-Y", "5.4", "20261218090000"}}))), "AAAAAA");
    ASSERT_EQ(Tool("map " + store + " --control QC-3 --lot L1 --level 3").Status, 0);
    EXPECT_NE(lis.Hl7(Oul("MSG-3", {{"QC-3", "20.1", "20261218100000"}})).find("MSA|AA|MSG-3\r"), std::string::npos);
    ASSERT_TRUE(heldWith("test GLX of cobas-1 is not mapped")) << Tool("inbox " + store).Out;
    ASSERT_TRUE(heldWith("control QC-Y is not mapped"));
    ASSERT_TRUE(heldWith("level 3 has no target"));

    // A test mapping, a control mapping, a target: each retries what it makes map.
    ASSERT_EQ(Tool("map " + store + " --instrument cobas-1 --test GLX --analyte Glucose").Status, 0);
    EXPECT_TRUE(untilTaken("test GLX")) << Log();
    EXPECT_TRUE(heldWith("control QC-Y is not mapped")) << "a message that does not map yet stays held";
    ASSERT_EQ(Tool("map " + store + " --control QC-Y --lot L1 --level 1").Status, 0);
    EXPECT_TRUE(untilTaken("control QC-Y")) << Log();
    ASSERT_EQ(Tool("targets " + store + " --analyte Glucose --lot L1 --level 3 --mean 20 --sd 1").Status, 0);
    EXPECT_TRUE(untilTaken("level 3 has no target")) << Log();
    // Only the header line is left, so nothing is held any more.
    EXPECT_EQ(Tool("inbox " + store + " --held").Out, "id,received,protocol,peer,sender,state,reason\n");
    // A mapping made while the service is stopped is seen when it starts.
    std::string oneMore = Oul("MSG-4", {{"QC-N", "5.8", "20261218110000"}, {"QC-P", "11.2", "20261218110000"}});
    oneMore.replace(oneMore.find("GLU^Glucose"), 11, "GLY^Glucose");
    oneMore.replace(oneMore.find("GLU^Glucose"), 11, "GLY^Glucose");
    EXPECT_NE(lis.Hl7(oneMore).find("MSA|AA|MSG-4\r"), std::string::npos);
    EXPECT_EQ(Stop(), 0);
    // One for each of the three held messages. MSG-4 is still held, since no mapping for GLY
    // exists yet.
    EXPECT_EQ(Occurrences(Log(), "maps now"), 3u) << "each held message taken once: " << Log();
    ASSERT_EQ(Tool("map " + store + " --instrument '*' --test GLY --analyte Glucose").Status, 0);
    Start();
    EXPECT_TRUE(untilTaken("test GLY")) << Log();
    ASSERT_EQ(Tool("map " + store + " --control QC-Z --lot L1 --level 2").Status, 0); // a change that maps nothing held
    EXPECT_EQ(Stop(), 0);
    // This log belongs to the second start alone: its one line is for MSG-4, and the mapping of
    // QC-Z added none.
    EXPECT_EQ(Occurrences(Log(), "maps now"), 1u) << Log();

    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.40", "3=20.1", "1=5.80,2=11.2"}));
    const std::string inbox = Tool("inbox " + store).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 4u) << inbox;
    EXPECT_EQ(Occurrences(inbox, ",held,") + Occurrences(inbox, ",open,"), 0u) << inbox;
}

TEST_P(ConnectProcess, MalformedMessagesAreRefusedWithTheirReasonAndTheServiceGoesOnServing)
{
    // The header of the malformed messages has the id BAD, so an ACK can show that the refusal
    // names the message even when its later segments are wrong.
    const std::string msh = "MSH|^~\\&|cobas-1|LAB|LIS|LAB|20261218083000||OUL^R22|BAD|P|2.5.1\r";
    const struct {
        const char* Case;
        std::string Message;
        std::string Reply; // a part of the ACK
    } hl7[] = {
        {"no MSH", "PID|1\rSPM|1|QC-N|||||||||Q\r", "MSA|AE||the message does not begin with an MSH segment\rERR||MSH^1|"},
        {"wrong separators", "MSH|^^\\&|cobas-1|||||OUL^R22|BAD|P|2.5.1\r", "ERR||MSH^1^2|"},
        {"not a number", msh + "SPM|1|QC-N|||||||||Q\rOBX|1|NM|GLU||high|mmol/L|||||F|||20261218080000\r", "MSA|AE|BAD|'high' is not a number\rERR||OBX^1^5|"},
        {"segments out of order", msh + "OBX|1|NM|GLU||5.5|mmol/L|||||F|||20261218080000\rSPM|1|QC-N|||||||||Q\r", "MSA|AE|BAD|an OBX before any SPM"},
        {"over 1 MB", msh + "NTE|1||" + std::string(1024 * 1024, 'n') + "\r", "MSA|AR|BAD|a message over 1 MB is refused"},
    };
    const Client lis(FHl7);
    for (const auto& [name, message, reply] : hl7) {
        SCOPED_TRACE(name);
        const std::string ack = lis.Hl7(message);
        EXPECT_NE(ack.find(reply), std::string::npos) << ack;
    }
    // With the result and the L record added, these stay well below 240 characters and fit one
    // frame. So the first byte answered to the frame is the answer to the whole message.
    const std::string h = "H|\\^&|||an-7|||||||P|1|20261218090000\r";
    const std::string o = "O|1|QC-N||^^^GLU|R||||||Q\r";
    const struct {
        const char* Case;
        std::string Frame;
        std::string Logged;
    } astmCases[] = {
        {"not a number", AstmFrames(h + o + "R|1|^^^GLU|high|mmol/L||N||F||op||20261218080000\rL|1|N\r"), "R-4: 'high' is not a number"},
        {"no H record", AstmFrames("P|1\r" + o + "L|1|N\r"), "H: the message does not begin with an H record"},
        {"R before O", AstmFrames(h + "R|1|^^^GLU|5.5|mmol/L||N||F||op||20261218080000\rL|1|N\r"), "R: an R record before any O record"},
        {"a truncated frame", std::string(1, astm::STX) + "1" + h + astm::ETX + "\r\n", "a frame without its checksum"},
        {"a frame text over 240", [] {
             // The frame's number is not part of its text: the body has 242 characters before the
             // ETX, of which 241 count. The checksum is right, so the length is the only reason to
             // refuse it.
             const std::string body = "1" + std::string(241, 'x') + astm::ETX;
             return astm::STX + body + AstmChecksum(body) + "\r\n";
         }(), "frame text of 241 characters, over 240"},
    };
    const Client analyser(FAstm);
    for (const auto& [name, frame, logged] : astmCases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(analyser.Answer(std::string(1, astm::ENQ)), astm::ACK);
        EXPECT_EQ(analyser.Answer(frame), astm::NAK);
        // Ends the transmission after the refusal, so that the next case can begin with an ENQ of
        // its own.
        analyser.Send(std::string(1, astm::EOT));
        // Read right after the answer and without a wait, so the service has to log its reason
        // before it sends the NAK.
        EXPECT_NE(Log().find(logged), std::string::npos) << Log();
    }
    // Both go on: a good message on each connection is taken.
    EXPECT_NE(lis.Hl7(Oul("GOOD", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}})).find("MSA|AA|GOOD\r"),
              std::string::npos);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.0", "20261218090000"}})))
                  .find('N'),
              std::string::npos);
    // Counted before the service is stopped: a run with both its levels is posted as soon as it is
    // complete.
    EXPECT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Stop(), 0);
}

TEST_P(ConnectProcess, ASilentClientOrOneThatDropsMidMessageHoldsUpNoOne)
{
    const Client silent(FHl7);
    // A start byte and half a segment, with no end byte: the connection stays open in the middle
    // of a message until the test ends.
    silent.Send(std::string(1, MllpStart) + "MSH|^~\\&|half");
    const Client quiet(FAstm);
    EXPECT_EQ(quiet.Answer(std::string(1, astm::ENQ)), astm::ACK);
    quiet.Send(std::string(1, astm::STX) + "1H|\\^&");
    {
        const Client dropped(FHl7);
        // All segments are there, but the end of the MLLP frame is not, and the client closes at
        // the end of this block. Its values 5.6 and 11.3 must therefore not be among the runs
        // below.
        dropped.Send(std::string(1, MllpStart) + Oul("CUT", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}}));
    }
    const Client lis(FHl7);
    EXPECT_NE(lis.Hl7(Oul("MSG-1", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}})).find("MSA|AA|MSG-1\r"),
              std::string::npos);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.90,2=11.0"}));
}

// Takes the service through an orderly stop and two kills, each at another moment: with a run
// open, with half a message received, and with a level acknowledged whose run is not complete. A
// new client is made after each start because the ports change.
TEST_P(ConnectProcess, AStoppedServicePostsItsOpenRunsAndOneKilledMidMessageStoresTheMessageSentAgainOnce)
{
    {
        const Client lis(FHl7);
        const std::string level1 = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}});
        EXPECT_NE(lis.Hl7(level1).find("MSA|AA|MSG-1\r"), std::string::npos);
        EXPECT_NE(lis.Hl7(level1).find("MSA|AA|MSG-1\r"), std::string::npos); // its ACK was lost: sent again
        EXPECT_EQ(Stop(), 0);
    }
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60"}));
    EXPECT_NE(Log().find("not taken twice"), std::string::npos) << Log();

    Start();
    const std::string both = Oul("MSG-2", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}});
    {
        const Client cut(FHl7);
        // Sends only half as many bytes as the message has, so its frame cannot be complete when
        // the service is killed.
        cut.Send(MllpFrame(both).substr(0, both.size() / 2));
        FService->Kill();
        EXPECT_EQ(FService->Wait(Patience), 128 + SIGKILL);
    }
    Start();
    {
        const Client lis(FHl7);
        EXPECT_NE(lis.Hl7(both).find("MSA|AA|MSG-2\r"), std::string::npos);
        // A level acknowledged, its run still open, when the service is killed: the inbox kept it.
        EXPECT_NE(lis.Hl7(Oul("MSG-3", {{"QC-N", "6.0", "20261218120000"}})).find("MSA|AA|MSG-3\r"), std::string::npos);
        FService->Kill();
        EXPECT_EQ(FService->Wait(Patience), 128 + SIGKILL);
    }
    Start();
    const Client lis(FHl7);
    // Level 2 at 12:05 joins level 1 of 12:00, which the killed service had acknowledged. It can
    // do so only because the new service read the open message back from the inbox.
    EXPECT_NE(lis.Hl7(Oul("MSG-4", {{"QC-P", "11.5", "20261218120500"}})).find("MSA|AA|MSG-4\r"), std::string::npos);
    EXPECT_NE(Log().find("taken into its run again"), std::string::npos) << Log();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60", "1=5.90,2=11.0", "1=6.00,2=11.5"}));
    EXPECT_EQ(Stop(), 0);
    // The same list as before the stop: ending the service posts no run a second time.
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60", "1=5.90,2=11.0", "1=6.00,2=11.5"}));
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    EXPECT_EQ(Occurrences(inbox, ",open,"), 0u) << inbox;
    // MSG-1 to MSG-4 are posted once each. The repeat of MSG-1 is kept as a duplicate and does not
    // count here.
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 4u) << inbox;
}

TEST_P(ConnectProcess, TenClientsAtOnceAndASilentOneEachHaveEveryMessageAcknowledgedAndStoredOnce)
{
    constexpr int Clients = 10, Messages = 1000;
    const Client silent(FHl7);
    silent.Send(std::string(1, MllpStart));
    std::vector<std::thread> senders;
    // Each thread writes only the element of its own number, so the counters need no lock. They
    // are read after the threads are joined.
    std::vector<int> acknowledged(Clients, 0);
    for (int c = 0; c < Clients; ++c)
        senders.emplace_back([&, c] {
            const Client lis(FHl7);
            for (int m = 0; m < Messages; ++m) {
                char time[32];
                // Each message of a client gets an hour of its own, in months of 28 days so that
                // every date exists, and the client's number as the minute. For m = 999 and c = 7
                // that is month 2, day 13 + 1 = 14 and hour 15: "20260214150700".
                std::snprintf(time, sizeof time, "2026%02d%02d%02d%02d00", 1 + m / (24 * 28), 1 + m / 24 % 28, m % 24, c);
                std::string message = Oul("C" + std::to_string(c) + "-" + std::to_string(m), {{"QC-N", "5.5", time}, {"QC-P", "11.0", time}});
                // Each client is an instrument of its own.
                for (std::size_t at = message.find("|||" + std::string(time)); at != std::string::npos; at = message.find("|||" + std::string(time), at + 1))
                    message.insert(at + 3 + std::strlen(time), "||||an-" + std::to_string(c));
                if (lis.Hl7(message).find("MSA|AA|C" + std::to_string(c) + "-" + std::to_string(m) + "\r") != std::string::npos)
                    ++acknowledged[c];
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(acknowledged, std::vector<int>(Clients, Messages));
    EXPECT_EQ(Stop(), 0);
    const std::vector<std::string> runs = Runs();
    EXPECT_EQ(runs.size(), static_cast<std::size_t>(Clients * Messages));
    // Every run must hold exactly one value for each level. A level put into another client's run
    // would show here even if the number of runs were right.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "1=5.50,2=11.0"), Clients * Messages);
}

// A server of the test's own, stopped under the service and started again.
class UnreachableStore : public ServiceFixture {
protected:
    void SetUp() override
    {
        WESTGARD_REQUIRE_POSTGRES();
        Prepare(FCluster.ConnInfo());
    }
    PgOwnCluster FCluster;
};

// Sends by both protocols while the server is down and again when it is back, on the same two
// connections. The clients never reconnect; only the service's link to its store breaks.
TEST_F(UnreachableStore, NothingIsAcknowledgedAsStoredUntilTheServerIsBackAndThenItIsStoredOnce)
{
    const Client lis(FHl7);
    const Client analyser(FAstm);
    const std::string first = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    EXPECT_NE(lis.Hl7(first).find("MSA|AA|MSG-1\r"), std::string::npos);
    ASSERT_EQ(FCluster.Stop(), 0);
    const std::string second = Oul("MSG-2", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}});
    EXPECT_NE(lis.Hl7(second).find("MSA|AR|MSG-2|the store refuses it"), std::string::npos) << Log();
    const std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218120000"}, {"QC-P", "11.1", "20261218120000"}}));
    // The ENQ and the first six frames need no store and are accepted. The L record completes the
    // message, which cannot be stored, so the last answer is the NAK.
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAN");
    ASSERT_EQ(FCluster.Resume(), 0);
    // The senders send again what was not acknowledged; the service connects again.
    EXPECT_NE(lis.Hl7(second).find("MSA|AA|MSG-2\r"), std::string::npos) << Log();
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAA");
    EXPECT_NE(lis.Hl7(first).find("MSA|AA|MSG-1\r"), std::string::npos) << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.90,2=11.0", "1=5.50,2=11.1"}));
    // Nothing of the refused messages was half-written: each message once, posted, and MSG-1 again a duplicate.
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 3u) << inbox;
    EXPECT_EQ(Occurrences(inbox, ",duplicate,"), 1u) << inbox;
    // Five lines: the header, three posted messages and the one duplicate.
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), '\n'), 5) << inbox;
}

TEST_F(UnreachableStore, AServiceStartedWhileTheServerIsDownServesOnceItIsBackAndResumesItsOpenRun)
{
    {
        const Client lis(FHl7);
        EXPECT_NE(lis.Hl7(Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}})).find("MSA|AA|MSG-1\r"), std::string::npos);
    }
    // Level 1 is acknowledged but its run is open, so after the kill only the inbox knows of it.
    // The service started next has to take it from there once the server is back.
    FService->Kill();
    EXPECT_EQ(FService->Wait(Patience), 128 + SIGKILL);
    ASSERT_EQ(FCluster.Stop(), 0);
    // Start returns only when both ports are in the log, so the service has to open them without
    // having reached its store.
    Start();
    EXPECT_NE(Log().find("the store cannot be reached yet"), std::string::npos) << Log();
    const Client lis(FHl7);
    const std::string level2 = Oul("MSG-2", {{"QC-P", "11.3", "20261218080500"}});
    EXPECT_NE(lis.Hl7(level2).find("MSA|AR|MSG-2|"), std::string::npos) << Log();
    ASSERT_EQ(FCluster.Resume(), 0);
    EXPECT_NE(lis.Hl7(level2).find("MSA|AA|MSG-2\r"), std::string::npos) << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"})) << Log();
}

// After the server's restart nothing is sent to the service, so no message makes it notice that
// its connection is gone. It has to connect again by itself to see the new mapping.
TEST_F(UnreachableStore, AMappingMadeAfterTheServerCameBackRetriesTheHeldMessagesWithNoMessageInBetween)
{
    const Client analyser(FAstm);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-Y", "5.4", "20261218090000"}}))), "AAAAAA");
    ASSERT_EQ(FCluster.Stop(), 0);
    ASSERT_EQ(FCluster.Resume(), 0);
    ASSERT_EQ(Tool("map " + ShellQuoted(FStore) + " --control QC-Y --lot L1 --level 1").Status, 0);
    const auto held = [&] { return Tool("inbox " + ShellQuoted(FStore) + " --held").Out.find("QC-Y") != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + Patience;
    while (held() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(held()) << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.40"})) << Log();
}

TEST(ConnectCommandLine, BadUsageGivesOneLineAndStatusTwoAStoreThatIsNotOneStatusOne)
{
    TempDir dir;
    const std::string store = ShellQuoted(dir / "qc.db");
    ASSERT_EQ(RunShell(StoreTool + " init " + store).Status, 0);
    // In turn: no arguments, no port to listen on, a port over 65535, a host given by name, an
    // option without its value, an option given twice, a window of 0, an unknown option and two
    // stores.
    for (const std::string& arguments : {std::string(), store, store + " --hl7 70000", store + " --hl7 localhost:5000", store + " --astm",
                                         store + " --hl7 0 --hl7 1", store + " --hl7 0 --run-window 0", store + " --hl7 0 --bench",
                                         store + " " + store + " --hl7 0"}) {
        SCOPED_TRACE(arguments);
        const ShellResult run = RunShell(Connect + " " + arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    std::ofstream(dir / "notes.txt") << "not a store\n";
    // A port another program listens on, and an address that is not this machine's.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The port is left at 0, so the kernel picks a free one, and getsockname below tells which.
    // The socket stays open until the end to keep that port taken.
    ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string busy = std::to_string(ntohs(address.sin_port));
    // In the case with both options the HL7 port can be opened and the ASTM port cannot. The
    // program then has to end and not serve on one port alone.
    for (const std::string& arguments : {ShellQuoted(dir / "none.db") + " --hl7 0", ShellQuoted(dir / "notes.txt") + " --hl7 0",
                                         store + " --hl7 " + busy, store + " --hl7 0 --astm " + busy, store + " --astm 192.0.2.1:0"}) {
        SCOPED_TRACE(arguments);
        const ShellResult run = RunShell(Connect + " " + arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    ::close(taken);
}

// Whether the service has read everything sent to it on Client's connection
// to its port ServicePort: the kernel's receive queue of its end is empty.
bool ReadByService(int ServicePort, const Client& From)
{
    // The service's end of the connection, and the client's: all is read when
    // nothing waits in the service's receive queue and nothing in the client's
    // send queue (bytes still on their way would come into the first later).
    char service[64], client[64];
    // The kernel's table gives the local end first and then the remote one, in hexadecimal:
    // 0100007F is the loopback address as a little-endian machine prints it, and port 5000 is
    // 1388. The same connection has two lines, one for each end.
    std::snprintf(service, sizeof service, "0100007F:%04X 0100007F:%04X ", ServicePort, From.LocalPort());
    std::snprintf(client, sizeof client, "0100007F:%04X 0100007F:%04X ", From.LocalPort(), ServicePort);
    // The queue ("tx:rx" in hex) of the line of one end, or -1 when the line is missing.
    const auto queue = [](const std::string& Table, const char* Ends, bool Receive) -> long {
        std::istringstream lines(Table);
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t at = line.find(Ends); at != std::string::npos) {
                // Behind the two ends come the connection's state and then its queues. From "01
                // 00000000:0000001A" the part after the colon is the receive queue, 26 bytes, and
                // the part before it the send queue, 0.
                std::istringstream rest(line.substr(at + std::strlen(Ends)));
                std::string state, queues;
                rest >> state >> queues;
                const std::size_t colon = queues.find(':');
                return static_cast<long>(std::stoul(Receive ? queues.substr(colon + 1) : queues.substr(0, colon), nullptr, 16));
            }
        return -1;
    };
    const std::string table = FileText("/proc/net/tcp");
    // A missing line gives -1 and not 0, so a connection the table does not show is never taken
    // for one that was read.
    return queue(table, service, true) == 0 && queue(table, client, false) == 0;
}

// Waits until the service holds all that was sent to it on From's connection (a limit for a hung service, never a measure).
bool UntilInHand(int ServicePort, const Client& From)
{
    // This shows only that the service has taken the bytes from its socket, not that it has come
    // to the store with them. StoreHold::UntilWaitedOn tells that, where the engine can show it.
    const auto end = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < end) {
        if (ReadByService(ServicePort, From))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Another program's hold on a store that makes the service's next write wait:
// on a file its write lock (sqlite3's BEGIN IMMEDIATE), so that the service
// waits to begin; on a server a lock on the runs, so that the service waits
// inside its transaction, the message already written in the inbox.
class StoreHold {
public:
    StoreHold(Engine Kind, const std::string& Store) : FKind(Kind)
    {
        if (Kind == Engine::Postgres) {
            FServer = std::make_unique<PgConnection>(Store);
            FServer->Exec("BEGIN");
            // This mode conflicts with the locks that writers take but not with plain reading. It
            // is held until the transaction ends, in Release or with the server.
            FServer->Exec("LOCK TABLE westgard.run IN EXCLUSIVE MODE");
            // The watch needs a connection outside that transaction. PostgreSQL shows a
            // transaction the same view of the sessions' activity until it ends, so asking again
            // on FServer would only repeat the first answer.
            FWatch = std::make_unique<PgConnection>(Store);
            return;
        }
        // One pipe leads to the input of sqlite3 and the other from its output. Each side closes
        // the ends it does not use; otherwise the read below would not see the end of the output
        // if sqlite3 died.
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("no pipe");
        FSqlite = std::make_unique<ChildProcess>([&] {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execlp("sqlite3", "sqlite3", Store.c_str(), nullptr);
        });
        ::close(in[0]);
        ::close(out[1]);
        FInput = in[1];
        FOutput = out[0];
        // sqlite3 works through its input in order, so its answer to the SELECT shows that the
        // statement before it has been run. The constructor reads on until that answer is there.
        Write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
        std::string got;
        char buffer[64];
        for (ssize_t n; got.find("held") == std::string::npos && (n = ::read(FOutput, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        if (got.find("held") == std::string::npos)
            throw std::runtime_error("sqlite3 did not take the store's write lock");
    }
    // Releases the lock when a test leaves its block early too. Release clears the pointers it has
    // dealt with, so calling it a second time does nothing.
    ~StoreHold() { Release(); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

    // Waits until the service waits on the hold; on a file, nothing shows it, and Client's message read by the service must do.
    bool UntilWaitedOn() const
    {
        if (FKind != Engine::Postgres)
            return true;
        const auto end = std::chrono::steady_clock::now() + Patience;
        while (std::chrono::steady_clock::now() < end) {
            // Counts the sessions that wait for a lock in this database only, so work in other
            // databases of the same server does not end the wait too early.
            if (FWatch->Exec("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'").Int(0, 0) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void Release()
    {
        if (FServer) {
            try {
                FServer->Exec("ROLLBACK");
            } catch (const std::exception&) {
                // the server was stopped under it
            }
            FServer.reset();
            FWatch.reset();
        }
        if (FSqlite) {
            Write("ROLLBACK;\n.quit\n");
            ::close(FInput);
            ::close(FOutput);
            // Waits until sqlite3 has ended, so the file's lock is gone when Release returns. What
            // was written stays readable in the pipe although its end is closed already.
            FSqlite->Wait(Patience);
            FSqlite.reset();
        }
    }

private:
    void Write(const std::string& Text) const { ASSERT_EQ(::write(FInput, Text.data(), Text.size()), static_cast<ssize_t>(Text.size())); }

    Engine FKind;
    // Set on a server only, as FWatch is; the child process and the two pipe ends are set on a
    // file only. Release decides by these pointers what it has to end.
    std::unique_ptr<PgConnection> FServer;
    std::unique_ptr<PgConnection> FWatch;
    std::unique_ptr<ChildProcess> FSqlite;
    int FInput = -1;
    int FOutput = -1;
};

// The order makes the case: the store is locked, the message sent and read, and only then the
// signal sent, while the write cannot finish. The answer can come only after the release.
TEST_P(ConnectProcess, SigtermAndSigintEndTheServiceOnlyAfterTheMessageInHandIsStoredAndAnswered)
{
    int sent = 0;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        if (sent)
            Start();
        const std::string id = "MSG-" + std::to_string(++sent);
        // The two rounds get a minute each: 10 + 1 gives "20261218081100" and 10 + 2 gives
        // "20261218081200". Together with the differing ids this makes two messages and two runs.
        const std::string time = "2026121808" + std::to_string(10 + sent) + "00";
        {
            StoreHold hold(GetParam(), FStore);
            const Client lis(FHl7);
            lis.Send(MllpFrame(Oul(id, {{"QC-N", "5.6", time}, {"QC-P", "11.3", time}})));
            ASSERT_TRUE(UntilInHand(FHl7, lis)) << Log();
            ASSERT_TRUE(hold.UntilWaitedOn()) << Log();
            ::kill(FService->Pid(), signal);
            hold.Release();
            EXPECT_NE(lis.ReadUntil(std::string(1, MllpEnd) + "\r").find("MSA|AA|" + id + "\r"), std::string::npos) << Log();
        }
        // Nobody but the signal ended the service, so status 0 shows that it was handled. A
        // service ended by the signal itself would give 128 plus its number.
        EXPECT_EQ(FService->Wait(Patience), 0) << Log();
        EXPECT_NE(Log().find("westgard-connect: stopped"), std::string::npos) << Log();
    }
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.60,2=11.3"}));
}

// On a server the message is already written in the inbox, but in a transaction that never
// commits. When the service dies, the server rolls it back, and the inbox is empty on both
// engines.
TEST_P(ConnectProcess, OneKilledWhileItsMessageWaitsOnTheStoreLeavesNothingOfItAndTheMessageSentAgainIsStoredOnce)
{
    const std::string message = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    {
        StoreHold hold(GetParam(), FStore);
        const Client lis(FHl7);
        lis.Send(MllpFrame(message));
        ASSERT_TRUE(UntilInHand(FHl7, lis)) << Log();
        ASSERT_TRUE(hold.UntilWaitedOn()) << Log();
        FService->Kill();
        EXPECT_EQ(FService->Wait(Patience), 128 + SIGKILL);
    }
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 0u) << "nothing of the message the service died with";
    Start();
    const Client lis(FHl7);
    EXPECT_NE(lis.Hl7(message).find("MSA|AA|MSG-1\r"), std::string::npos) << Log();
    EXPECT_EQ(Stop(), 0);
    // The message sent again must be treated as new. This line in the log would mean that
    // something of the first attempt had been kept.
    EXPECT_EQ(Log().find("not taken twice"), std::string::npos) << Log();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"}));
    const std::vector<QcInboxMessage> inbox = QcStore::Open(FStore)->Inbox();
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].State, QcInboxState::Posted);
}

TEST_P(ConnectProcess, AnAstmMessageOverOneMegabyteIsRefusedUntilItsTransmissionEndsAndTheNextOneIsTaken)
{
    const Client analyser(FAstm);
    std::string message = AstmMessage({{"QC-N", "5.5", "20261218080000"}, {"QC-P", "11.0", "20261218080000"}});
    // A comment record before the L record makes the message longer than the limit while its
    // results stay valid, so its size is the only reason to refuse it.
    message.insert(message.find("L|1|N\r"), "C|1|I|" + std::string(MllpDecoder::DefaultLimit + 1000, 'c') + "|G\r");
    std::vector<std::string> frames = EtbFrames(message);
    // The division counts the full frames of 240 characters that fit within the limit, and the
    // next one goes past it.
    const std::size_t firstRefused = MllpDecoder::DefaultLimit / 240 + 1; // the frame that takes the message past 1 MB
    ASSERT_GT(frames.size(), firstRefused);
    // As E1381's sender does: a frame refused is sent again, six times in all, and then the transmission is ended.
    frames.resize(firstRefused);
    for (int again = 1; again < 6; ++again)
        frames.push_back(frames.back());
    EXPECT_EQ(Transmit(analyser, frames), std::string(firstRefused, 'A') + std::string(6, 'N'));
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.6", "20261218090000"}, {"QC-P", "11.1", "20261218090000"}})))
                  .find('N'),
              std::string::npos)
        << Log();
    EXPECT_EQ(Stop(), 0);
    // Six refusals make one line in the log, since the message is refused once and its repeated
    // frame only answered again.
    EXPECT_EQ(Occurrences(Log(), "a message over 1 MB is refused"), 1u) << Log();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.1"}));
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 1u);
}

TEST_P(ConnectProcess, ARunWhoseWindowClosesIsPostedWithTheLevelsItHasWhileTheServiceRuns)
{
    // The service from SetUp has the usual window, so it is stopped before anything is sent and
    // started again with a short one.
    EXPECT_EQ(Stop(), 0);
    Start({"--run-window", "0.01"}); // 0.6 s
    const Client lis(FHl7);
    EXPECT_NE(lis.Hl7(Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}})).find("MSA|AA|MSG-1\r"), std::string::npos);
    const auto end = std::chrono::steady_clock::now() + Patience;
    // The run has to appear without a further message and without a stop: the closing of the
    // window alone posts it.
    while (Runs().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60"})) << Log();
    EXPECT_NE(Log().find("of 1 levels posted: "), std::string::npos) << Log();
    EXPECT_NE(Log().find(" (its window closed)"), std::string::npos) << Log();
    // The other level, of the same minute, comes too late for that run: it starts one of its own.
    EXPECT_NE(lis.Hl7(Oul("MSG-2", {{"QC-P", "11.3", "20261218080000"}})).find("MSA|AA|MSG-2\r"), std::string::npos);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60", "2=11.3"}));
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 2u) << inbox;
}

TEST_P(ConnectProcess, LfEndedSegmentsEscapesOtherMessagesPatientsAndAnAnalyserThatDropsAreTakenAsTheyCome)
{
    ASSERT_EQ(Tool("map " + ShellQuoted(FStore) + " --control 'QC&N|1' --lot L1 --level 1").Status, 0);
    const Client lis(FHl7);
    // Segments ended by LF, and the control's identifier escaped.
    std::string message = Oul("MSG-1", {{"QC\\T\\N\\F\\1", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    // Changes only the ends of the segments. The CR behind the end byte belongs to the MLLP frame,
    // which Hl7 puts on afterwards.
    std::replace(message.begin(), message.end(), '\r', '\n');
    EXPECT_NE(lis.Hl7(message).find("MSA|AA|MSG-1\r"), std::string::npos) << Log();
    // A message that is not an OUL^R22 is answered and not stored.
    EXPECT_NE(lis.Hl7("MSH|^~\\&|cobas-1|LAB|LIS|LAB|20261218083000||ORU^R01^ORU_R01|MSG-2|P|2.5.1\rOBX|1|NM|GLU^Glucose||5.6|mmol/L\r")
                  .find("MSA|AA|MSG-2\r"),
              std::string::npos);
    // Patient results over ASTM are answered and not stored.
    const Client analyser(FAstm);
    std::string patient = AstmMessage({{"PAT-17", "7.1", "20261218090000"}});
    // Changes O-12 from Q to N, so the same order is no longer one for a control.
    patient.replace(patient.find("|R||||||Q\r"), 10, "|R||||||N\r");
    EXPECT_EQ(Transmit(analyser, RecordFrames(patient)), "AAAAAA");
    // An analyser that drops with every record sent but the L record stores nothing.
    {
        const Client dropped(FAstm);
        std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}}));
        // Takes off the L record, without which the message is not complete. All other frames are
        // still acknowledged, because an ACK there means only that the frame arrived well.
        frames.pop_back();
        EXPECT_EQ(dropped.Answer(std::string(1, astm::ENQ)), astm::ACK);
        for (const std::string& frame : frames)
            EXPECT_EQ(dropped.Answer(frame), astm::ACK);
    }
    const auto end = std::chrono::steady_clock::now() + Patience;
    // The client gets no answer to its closing, so the log is the only sign that the service has
    // noticed it.
    while (Log().find("a message cut off not taken") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Stop(), 0);
    EXPECT_NE(Log().find("1 patient results not taken"), std::string::npos) << Log();
    // One line a message, with its answer at its end; the analyser that dropped has a line of its own.
    EXPECT_EQ(Occurrences(Log(), ": AA\n"), 2u) << Log();
    EXPECT_EQ(Occurrences(Log(), " message: "), 1u) << Log();
    EXPECT_EQ(Occurrences(Log(), ": ACK\n"), 1u) << Log();
    EXPECT_EQ(Occurrences(Log(), ": connection closed, a message cut off not taken\n"), 1u) << Log();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"}));
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 1u);
}

TEST_P(ConnectProcess, AClientThatDoesNotReadItsAcknowledgementsHoldsUpNoOneAndGetsThemAllWhenItReads)
{
    // Megabytes of ACKs, more than the sockets hold: messages of no control results, with long control ids.
    constexpr int Messages = 3000;
    const std::string padding(4000, 'p');
    const Client slow(FHl7);
    std::string all;
    // The ids alone come to 3000 * 4000 = 12 million bytes, and each ACK repeats its message's id,
    // so about as much comes back.
    for (int m = 0; m < Messages; ++m)
        all += MllpFrame("MSH|^~\\&|cobas-1|LAB|LIS|LAB|20261218083000||ORU^R01^ORU_R01|" + std::to_string(m) + padding + "|P|2.5.1\r");
    // The client reads nothing while it sends. If the service stopped reading because its answers
    // could not leave, this call would not return.
    slow.Send(all);
    ASSERT_TRUE(UntilInHand(FHl7, slow)) << "the service reads on while its answers wait: " << Log();
    const Client lis(FHl7);
    EXPECT_NE(lis.Hl7(Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}})).find("MSA|AA|MSG-1\r"),
              std::string::npos);
    // Up to the end of the last answer's frame, so that every frame is whole.
    const std::string acks = slow.ReadUntil("\rMSA|AA|" + std::to_string(Messages - 1) + padding + "\r" + std::string(1, MllpEnd) + "\r");
    // The number of frame ends shows that no answer is missing or sent twice. The three looked for
    // below, the first, a middle one and the last, show that the ids are not mixed up.
    EXPECT_EQ(Occurrences(acks, std::string(1, MllpEnd) + "\r"), static_cast<std::size_t>(Messages));
    for (const int m : {0, Messages / 2, Messages - 1})
        EXPECT_NE(acks.find("\rMSA|AA|" + std::to_string(m) + padding + "\r"), std::string::npos) << m;
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"}));
}

TEST_P(ConnectProcess, AnAstmTransmissionThatStopsIsDroppedUnacknowledgedAndTakenOnceWhenSentAgain)
{
    const Client analyser(FAstm);
    const std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.1", "20261218090000"}}));
    EXPECT_EQ(analyser.Answer(std::string(1, astm::ENQ)), astm::ACK);
    // Stops one before the end, so that the L record is not sent while the connection stays open.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        EXPECT_EQ(analyser.Answer(frames[i]), astm::ACK);
    // The analyser stops before its L record; the receiver's 30 s pass.
    const auto end = std::chrono::steady_clock::now() + 2 * Patience;
    // The receiver's own limit is as long as Patience, so the wait has to be longer than that:
    // twice as long leaves it time to drop the transmission and log it.
    while (Log().find("transmission dropped") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(Log().find("transmission dropped, not taken: no frame within 30 s"), std::string::npos) << Log();
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 0u);
    // The analyser sends the message again from its first frame: the records of the one dropped are not in it.
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAA") << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.50,2=11.1"}));
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 1u);
}

TEST_P(ConnectProcess, AMessageTheStoreRefusesGetsArOrNakAndNothingOfItIsStoredAndTheServiceGoesOn)
{
    // An instrument's name with a control character in it (HL7: escaped), which the store takes in no name.
    const Client lis(FHl7);
    std::string message = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    message.replace(message.find("cobas-1"), 7, "cobas\\X07\\1");
    const std::string ack = lis.Hl7(message);
    EXPECT_NE(ack.find("MSA|AR|MSG-1|the store refuses it: "), std::string::npos) << ack;
    const Client analyser(FAstm);
    std::string records = AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.1", "20261218090000"}});
    // ASTM text carries the character itself: \a in the string is the same code 7, followed by the
    // 7 of the name. The checksum is made afterwards, so the frames are valid and only the store
    // objects.
    records.replace(records.find("an-7"), 4, "an\a7");
    EXPECT_EQ(Transmit(analyser, RecordFrames(records)), "AAAAAAAN") << Log();
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 0u);
    EXPECT_NE(lis.Hl7(Oul("MSG-2", {{"QC-N", "5.9", "20261218100000"}, {"QC-P", "11.0", "20261218100000"}})).find("MSA|AA|MSG-2\r"),
              std::string::npos);
    EXPECT_EQ(Transmit(analyser, RecordFrames(AstmMessage({{"QC-N", "5.4", "20261218110000"}, {"QC-P", "10.9", "20261218110000"}})))
                  .find('N'),
              std::string::npos);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.90,2=11.0", "1=5.40,2=10.9"}));
    // Only the two good messages are in the inbox. The refused ones were not kept as held either.
    EXPECT_EQ(QcStore::Open(FStore)->Inbox().size(), 2u);
}

// A store in a file, locked by another program under the service.
class LockedFile : public ServiceFixture {
protected:
    void SetUp() override { Prepare(FDir / "qc.db"); }
};

// Nothing releases the lock while the answers are awaited: the hold lasts over the whole block.
// The service has to give up its own wait and answer within the time that ReadUntil allows.
TEST_F(LockedFile, AFileLockedPastItsWaitGivesArOrNakAndStoresNothingUntilItIsFreeAndThenTheMessageOnce)
{
    const Client lis(FHl7);
    const Client analyser(FAstm);
    const std::string message = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    const std::vector<std::string> frames = RecordFrames(AstmMessage({{"QC-N", "5.5", "20261218090000"}, {"QC-P", "11.1", "20261218090000"}}));
    {
        StoreHold hold(Engine::Sqlite, FStore);
        EXPECT_NE(lis.Hl7(message).find("MSA|AR|MSG-1|the store refuses it"), std::string::npos) << Log();
        EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAN") << Log();
    }
    EXPECT_NE(lis.Hl7(message).find("MSA|AA|MSG-1\r"), std::string::npos) << Log();
    EXPECT_EQ(Transmit(analyser, frames), "AAAAAAAA") << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3", "1=5.50,2=11.1"}));
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 2u) << inbox;
    // Three lines are the header and the two messages, so the refused attempts left no entry of
    // their own.
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), '\n'), 3) << inbox;
}

TEST_F(UnreachableStore, AServerStoppedWhileAMessageWaitsInsideItsTransactionLeavesNothingOfItAndItIsStoredOnceSentAgain)
{
    const std::string message = Oul("MSG-1", {{"QC-N", "5.6", "20261218080000"}, {"QC-P", "11.3", "20261218080000"}});
    const Client lis(FHl7);
    {
        StoreHold hold(Engine::Postgres, FStore);
        lis.Send(MllpFrame(message));
        ASSERT_TRUE(UntilInHand(FHl7, lis)) << Log();
        ASSERT_TRUE(hold.UntilWaitedOn()) << Log();
        // Stopping the server breaks the service's transaction in the middle as well as the one of
        // the hold. The rollback in Release then fails, and the failure is swallowed there.
        ASSERT_EQ(FCluster.Stop(), 0);
        EXPECT_NE(lis.ReadUntil(std::string(1, MllpEnd) + "\r").find("MSA|AR|MSG-1|the store refuses it"), std::string::npos) << Log();
    }
    ASSERT_EQ(FCluster.Resume(), 0);
    EXPECT_NE(lis.Hl7(message).find("MSA|AA|MSG-1\r"), std::string::npos) << Log();
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Runs(), (std::vector<std::string>{"1=5.60,2=11.3"}));
    const std::string inbox = Tool("inbox " + ShellQuoted(FStore)).Out;
    EXPECT_EQ(Occurrences(inbox, ",posted,"), 1u) << inbox;
    // Two lines, the header and one message: the entry written before the server stopped went with
    // its transaction.
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), '\n'), 2) << inbox;
}

// Runs every test of ConnectProcess on both engines. Fixtures tied to one engine, UnreachableStore
// and LockedFile, use TEST_F and are not repeated here.
INSTANTIATE_TEST_SUITE_P(Engines, ConnectProcess, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName);

} // namespace
