// What the RAOP sink is told from a receiver's TXT record, and its UID.

#include "core/airplay/airplay_sink_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace ondrel {
namespace {

struct PlanCase {
    const char* name;
    std::map<std::string, std::string> txt;
    const char* transport;
    const char* encryption;
    bool needsPassword;
    bool refused;
};

class SinkPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SinkPlan, ReadsTheReceiversRecord) {
    const PlanCase& c = GetParam();
    AirPlayReceiver receiver;
    receiver.id = "Kitchen";
    receiver.txt = c.txt;
    const AirPlaySinkPlan plan = planAirPlaySink(receiver);
    EXPECT_EQ(plan.transport, c.transport);
    EXPECT_EQ(plan.encryption, c.encryption);
    EXPECT_EQ(plan.codec, "PCM");
    EXPECT_EQ(plan.needsPassword, c.needsPassword);
    EXPECT_EQ(plan.refusal.has_value(), c.refused) << plan.refusal.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Records, SinkPlan,
    ::testing::Values(
        PlanCase{"NoRecord", {}, "udp", "none", false, false},
        // shairport-sync 3.3's own record.
        PlanCase{"ShairportSync",
                 {{"tp", "TCP,UDP"}, {"et", "0,1"}, {"cn", "0,1"}, {"pw", "false"}, {"sf", "0x4"}},
                 "udp",
                 "none",
                 false,
                 false},
        PlanCase{"TcpOnly", {{"tp", "TCP"}}, "tcp", "none", false, false},
        PlanCase{"LowerCaseSpaced", {{"tp", " tcp , udp "}}, "udp", "none", false, false},
        PlanCase{"RsaOnly", {{"et", "1"}}, "udp", "RSA", false, false},
        PlanCase{"FairPlayOnly", {{"et", "3,5"}}, "udp", "none", false, true},
        PlanCase{"CompressedOnly", {{"cn", "1,2"}}, "udp", "none", false, true},
        PlanCase{"UnknownTransport", {{"tp", "QUIC"}}, "udp", "none", false, true},
        PlanCase{"PasswordWord", {{"pw", "true"}}, "udp", "none", true, false},
        PlanCase{"PasswordFlagHex", {{"sf", "0x84"}}, "udp", "none", true, false},
        PlanCase{"PasswordFlagDecimal", {{"flags", "132"}}, "udp", "none", true, false},
        PlanCase{"FlagsWithoutPassword", {{"sf", "0x44"}}, "udp", "none", false, false},
        PlanCase{"UnreadableFlags", {{"sf", "0x8z"}}, "udp", "none", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SinkUID, KeepsTheReceiversIdInNameSafeCharacters) {
    const std::string prefix = "com.quennet.ondrel.airplay.";
    const std::string living = airplaySinkUID("Living Room");
    EXPECT_EQ(living.rfind(prefix + "Living_Room.", 0), 0u) << living;
    EXPECT_EQ(living.size(), prefix.size() + std::string("Living_Room.").size() + 8);
    const std::string odd = airplaySinkUID("a\"b} c=d");
    EXPECT_EQ(odd.rfind(prefix + "a_b__c_d.", 0), 0u) << odd;
    // The same receiver gets the same UID each time its sink is made; ids that reduce alike
    // do not share one.
    EXPECT_EQ(airplaySinkUID("Küche-2_x"), airplaySinkUID("Küche-2_x"));
    EXPECT_NE(airplaySinkUID("Living Room"), airplaySinkUID("Living_Room"));
}

}  // namespace
}  // namespace ondrel
