#include "ConnectService.h"

#include "AstmRecords.h"
#include "Hl7Message.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

struct ConnectService::Connection {
    OwnedDescriptor Socket;
    bool Hl7 = true;
    std::string Peer;
    std::string Output;  // replies not yet written
    MllpDecoder Mllp;
    AstmReceiver Astm;
    std::string Records; // the ASTM message's records taken so far
    bool Refusing = false; // the ASTM message passed MessageLimit: its frames are answered NAK until the transmission ends
    bool Closing = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// A message over it is refused, of either protocol.
constexpr std::size_t MessageLimit = MllpDecoder::DefaultLimit;

std::string Hl7Now()
{
    const std::string iso = DateTimeToIso(Now());
    std::string compact;
    for (const char c : iso.substr(0, 19))
        if (c >= '0' && c <= '9')
            compact += c;
    return compact;
}

} // namespace

ConnectService::ConnectService(const ConnectSettings& Settings, std::ostream& Log)
    : FSettings(Settings), FLog(Log),
      FIntake(Settings.Store, Settings.RunWindowMinutes)
{
    std::string problem;
    if (!FIntake.Connect(problem))
        Line("the store cannot be reached yet: " + problem);
    for (const std::string& line : FIntake.WatchStore())
        Line(line);
    // Both listen before either is told: a service that cannot listen on one says only that.
    if (Settings.Hl7)
        FHl7Listener = Listen(*Settings.Hl7);
    if (Settings.Astm)
        FAstmListener = Listen(*Settings.Astm);
    if (Settings.Hl7)
        Line("listening for HL7 on " + Settings.Hl7->Address + ":" + std::to_string(BoundPort(FHl7Listener.Get())));
    if (Settings.Astm)
        Line("listening for ASTM on " + Settings.Astm->Address + ":" + std::to_string(BoundPort(FAstmListener.Get())));
}

ConnectService::~ConnectService() = default;

void ConnectService::Line(const std::string& Text)
{
    FLog << "westgard-connect: " << Text << std::endl;
}

void ConnectService::Run(const volatile std::sig_atomic_t& Stop)
{
    std::vector<pollfd> watched;
    std::vector<Connection*> owners;
    while (!Stop) {
        watched.clear();
        owners.clear();
        for (const OwnedDescriptor* listener : {&FHl7Listener, &FAstmListener})
            if (listener->Get() >= 0) {
                watched.push_back({listener->Get(), POLLIN, 0});
                owners.push_back(nullptr);
            }
        for (Connection& client : FConnections) {
            watched.push_back({client.Socket.Get(), static_cast<short>(POLLIN | (client.Output.empty() ? 0 : POLLOUT)), 0});
            owners.push_back(&client);
        }
        const int ready = ::poll(watched.data(), watched.size(), 1000);
        if (ready < 0 && errno != EINTR)
            throw Exception("poll failed");
        for (const std::string& line : FIntake.WatchStore())
            Line(line);
        for (std::size_t i = 0; ready > 0 && i < watched.size() && !Stop; ++i) {
            if (!watched[i].revents)
                continue;
            if (!owners[i]) {
                Accept(watched[i].fd, watched[i].fd == FHl7Listener.Get());
                continue;
            }
            Connection& client = *owners[i];
            if (watched[i].revents & POLLOUT)
                Flush(client);
            if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) && !Receive(client))
                client.Closing = true;
        }
        for (Connection& client : FConnections)
            if (!client.Hl7 && !client.Closing)
                TakeAstm(client); // the timeouts of a transmission that stopped
        for (auto client = FConnections.begin(); client != FConnections.end();) {
            if (client->Closing) {
                Line(std::string(client->Hl7 ? "HL7 " : "ASTM ") + client->Peer + ": connection closed" +
                     ((client->Hl7 ? client->Mllp.InMessage() : client->Astm.InTransmission()) ? ", a message cut off not taken" : ""));
                client = FConnections.erase(client);
            } else {
                ++client;
            }
        }
        for (const std::string& line : FIntake.PostClosed())
            Line(line);
    }
    for (const std::string& line : FIntake.PostAll())
        Line(line);
    Line("stopped");
}

void ConnectService::Accept(int Listener, bool Hl7)
{
    while (true) {
        std::string peer;
        OwnedDescriptor socket = ::Accept(Listener, peer);
        if (socket.Get() < 0)
            return;
        Connection& client = FConnections.emplace_back();
        client.Socket = std::move(socket);
        client.Hl7 = Hl7;
        client.Peer = peer;
        client.Astm = AstmReceiver(FSettings.Timeouts);
    }
}

bool ConnectService::Receive(Connection& Client)
{
    char buffer[65536];
    const ssize_t got = ::recv(Client.Socket.Get(), buffer, sizeof buffer, 0);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0)
        return false;
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (Client.Hl7) {
        Client.Mllp.Push(bytes);
        while (auto frame = Client.Mllp.Next())
            TakeHl7(Client, *frame);
    } else {
        Client.Astm.Push(bytes);
        TakeAstm(Client);
    }
    Flush(Client);
    return true;
}

void ConnectService::Flush(Connection& Client)
{
    while (!Client.Output.empty()) {
        const ssize_t sent = ::send(Client.Socket.Get(), Client.Output.data(), Client.Output.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                Client.Closing = true;
            return;
        }
        Client.Output.erase(0, static_cast<std::size_t>(sent));
    }
}

void ConnectService::TakeHl7(Connection& Client, const MllpDecoder::Frame& Frame)
{
    const Hl7Header header = Hl7Header::Of(Frame.Message);
    Hl7AckCode code = Hl7AckCode::Accept;
    Hl7AckError error;
    std::string summary;
    std::string type = "?";
    if (Frame.Oversized) {
        code = Hl7AckCode::Reject;
        error.Reason = "a message over 1 MB is refused";
        summary = error.Reason;
    } else {
        try {
            const Hl7Message message = Hl7Message::Parse(Frame.Message);
            type = message.Type();
            const InstrumentMessage read = ReadQcResults(message);
            const QcIntake::Outcome outcome = FIntake.Take(read, {"HL7", Client.Peer, Frame.Message});
            summary = outcome.Summary;
            if (!outcome.Taken) {
                code = Hl7AckCode::Reject;
                error.Reason = outcome.Summary;
            }
        } catch (const InstrumentMessageError& unread) {
            code = Hl7AckCode::Error;
            error = {unread.Segment(), unread.Field(), unread.Reason(), unread.Occurrence()};
            summary = unread.what();
        }
    }
    const char* codeText = code == Hl7AckCode::Accept ? "AA" : code == Hl7AckCode::Error ? "AE" : "AR";
    Line("HL7 " + Client.Peer + " " + type + " " + (header.ControlId.empty() ? std::string("(no MSH-10)") : header.ControlId) + ": " +
         summary + ": " + codeText);
    Client.Output += MllpFrame(Hl7Acknowledgement(header, code, error, Hl7Now(), std::to_string(++FAcks)));
}

void ConnectService::TakeAstm(Connection& Client)
{
    while (auto event = Client.Astm.Next(Clock::now())) {
        switch (event->Kind) {
        case AstmEvent::Reply:
            Client.Output += event->Byte;
            if (event->Byte == astm::NAK)
                Line("ASTM " + Client.Peer + ": frame refused, NAK: " + event->Reason);
            break;
        case AstmEvent::Ended:
            if (!Client.Records.empty())
                Line("ASTM " + Client.Peer + ": the transmission ended without the message's L record; its records are not taken");
            Client.Records.clear();
            Client.Refusing = false;
            break;
        case AstmEvent::Dropped:
            Line("ASTM " + Client.Peer + ": transmission dropped, not taken: " + event->Reason);
            Client.Records.clear();
            Client.Refusing = false;
            break;
        case AstmEvent::Frame: {
            if (Client.Refusing || Client.Records.size() + event->Text.size() > MessageLimit) {
                if (!Client.Refusing)
                    Line("ASTM " + Client.Peer + ": a message over 1 MB is refused: NAK until the transmission ends");
                Client.Refusing = true;
                Client.Records.clear();
                Client.Output += Client.Astm.Answer(false, Clock::now());
                break;
            }
            const std::size_t before = Client.Records.size();
            Client.Records += event->Text;
            if (!event->Last || !AstmMessageComplete(Client.Records)) {
                Client.Output += Client.Astm.Answer(true, Clock::now());
                break;
            }
            bool taken = false;
            std::string summary;
            try {
                const QcIntake::Outcome outcome = FIntake.Take(ReadAstmMessage(Client.Records), {"ASTM", Client.Peer, Client.Records});
                taken = outcome.Taken;
                summary = outcome.Summary;
            } catch (const InstrumentMessageError& unread) {
                summary = unread.what();
            }
            if (taken)
                Client.Records.clear();
            else
                Client.Records.resize(before); // its last frame is sent again
            Line("ASTM " + Client.Peer + " message: " + summary + ": " + (taken ? "ACK" : "NAK"));
            Client.Output += Client.Astm.Answer(taken, Clock::now());
            break;
        }
        }
    }
}
