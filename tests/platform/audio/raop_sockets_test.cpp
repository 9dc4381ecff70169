// What this process's sockets, as the kernel lists them, say of a RAOP sink's connection: only
// the process's own sockets to the receiver count, the control connection by the receiver's
// port and its TCP state, the audio socket by any other connected socket to that host.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/audio/linux/raop_sink.h"

namespace ondrel {
namespace {

constexpr const char* kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One row of /proc/net/tcp or /proc/net/udp: the remote address as the kernel prints it (the
// address's bytes in memory order), the port in hex, the state, the inode.
std::string row(const std::string& remote, const std::string& state, unsigned long inode) {
    return "   0: 0100007F:D431 " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}

// 10.77.0.2 and 10.77.0.9; port 5000 is 1388, 6003 is 1773.
const std::string kReceiverControl = "02004D0A:1388";
const std::string kReceiverAudio = "02004D0A:1773";
const std::string kOtherHostControl = "09004D0A:1388";

TEST(RaopSockets, TheSinksConnectionIsReadFromItsOwnSocketsToTheReceiverAlone) {
    using C = RaopSink::Connection;
    struct Case {
        const char* what;
        std::vector<std::string> tcp, udp;
        C control;
        bool audio;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, C::none, false},
        {"connecting", {row(kReceiverControl, "02", 11)}, {}, C::connecting, false},
        {"control up, no stream yet", {row(kReceiverControl, "01", 11)}, {}, C::established, false},
        {"streaming over UDP",
         {row(kReceiverControl, "01", 11)},
         {row(kReceiverAudio, "01", 12)},
         C::established,
         true},
        {"streaming over TCP",
         {row(kReceiverControl, "01", 11), row(kReceiverAudio, "01", 13)},
         {},
         C::established,
         true},
        {"an old connection closing beside a new one",
         {row(kReceiverControl, "08", 14), row(kReceiverControl, "02", 11)},
         {},
         C::connecting,
         false},
        {"another process's connection", {row(kReceiverControl, "01", 99)}, {}, C::none, false},
        {"another host on the same port", {row(kOtherHostControl, "01", 11)}, {}, C::none, false},
        {"an audio socket alone", {}, {row(kReceiverAudio, "01", 12)}, C::none, true},
    };
    const std::set<unsigned long> own = {11, 12, 13, 14};
    for (const Case& c : cases) {
        std::string tcp = kHeader, udp = kHeader;
        for (const std::string& line : c.tcp) tcp += line;
        for (const std::string& line : c.udp) udp += line;
        const RaopSink::Link link = RaopSockets::parse(tcp, udp, own).linkTo("10.77.0.2", 5000);
        EXPECT_EQ(link.control, c.control) << c.what;
        EXPECT_EQ(link.audio, c.audio) << c.what;
    }
}

TEST(RaopSockets, ReadFindsAConnectionOfThisProcess) {
    // A real connection of this process, to a listener of its own on loopback.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int port = ntohs(address.sin_port);

    EXPECT_EQ(RaopSockets::read().linkTo("127.0.0.1", port).control,
              RaopSink::Connection::established);
    EXPECT_EQ(RaopSockets::read().linkTo("127.0.0.1", port == 1 ? 2 : port - 1).control,
              RaopSink::Connection::none);
    ::close(client);
    ::close(listener);
}

}  // namespace
}  // namespace ondrel
