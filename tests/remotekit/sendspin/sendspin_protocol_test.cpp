#include "remotekit/sendspin/sendspin_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {
namespace {

namespace sp = SendspinProtocol;
using nlohmann::json;

// Keys of every object, at every level, are in ascending order in the written text.
void expectSortedKeys(const std::string& text) {
    // nlohmann's object keeps keys sorted, so re-writing the parsed text must give the same
    // text once slashes are escaped the same way.
    std::string rewritten;
    for (char c : json::parse(text).dump()) {
        if (c == '/') rewritten.push_back('\\');
        rewritten.push_back(c);
    }
    EXPECT_EQ(text, rewritten);
}

TEST(SendspinMessages, ServerBuildersWriteTheExactWireText) {
    struct Case {
        std::string built;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {sp::serverHello("id-1", "Mac (Ondrel)"),
         R"j({"payload":{"active_roles":["player@v1","metadata@v1"],"name":"Mac (Ondrel)","server_id":"id-1","version":1},"type":"server\/hello"})j"},
        {sp::serverTime(-5, 1000, 2000),
         R"({"payload":{"client_transmitted":-5,"server_received":1000,"server_transmitted":2000},"type":"server\/time"})"},
        {sp::streamStart(48000, 2, 16, 123456789012),
         R"({"payload":{"player":{"bit_depth":16,"channels":2,"codec":"pcm","sample_rate":48000},"server_transmitted":123456789012},"type":"stream\/start"})"},
        {sp::streamEnd(), R"({"payload":{"roles":["player"]},"type":"stream\/end"})"},
        {sp::serverState("T", "", "A/B", std::nullopt, 7),
         R"({"payload":{"metadata":{"album":"A\/B","artist":"","artwork_url":null,"timestamp":7,"title":"T"}},"type":"server\/state"})"},
        {sp::clientTime(42), R"({"payload":{"client_transmitted":42},"type":"client\/time"})"},
        {sp::clientGoodbye("bye"), R"({"payload":{"reason":"bye"},"type":"client\/goodbye"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.expected);
        expectSortedKeys(c.built);
    }
}

TEST(SendspinMessages, ClientHelloCarriesThePlayerSupport) {
    const std::string text = sp::clientHello("phone-1", "Dana");
    expectSortedKeys(text);
    const json message = json::parse(text);
    EXPECT_EQ(message["type"], "client/hello");
    const json& payload = message["payload"];
    EXPECT_EQ(payload["supported_roles"], json::array({"player@v1", "metadata@v1"}));
    const json& support = payload["player@v1_support"];
    EXPECT_EQ(support["buffer_capacity"], 1048576);
    EXPECT_EQ(support["supported_commands"], json::array());
    EXPECT_EQ(support["supported_formats"],
              json::parse(R"([{"codec":"pcm","channels":2,"sample_rate":48000,"bit_depth":16}])"));
    EXPECT_EQ(sp::parse(text), sp::ClientMessage(sp::ClientHello{"phone-1", "Dana"}));
}

TEST(SendspinMessages, ServerMessagesReadBackUnchanged) {
    const int64_t big = 9'000'000'000'000'000'000;
    EXPECT_EQ(sp::parseServer(sp::serverHello("x", "y")), sp::ServerMessage(sp::ServerHello{}));
    EXPECT_EQ(sp::parseServer(sp::streamEnd()), sp::ServerMessage(sp::StreamEnd{}));
    EXPECT_EQ(sp::parseServer(sp::serverTime(-big, big, 3)),
              sp::ServerMessage(sp::ServerTime{-big, big, 3}));
    EXPECT_EQ(sp::parseServer(sp::streamStart(44100, 1, 24, 9)),
              sp::ServerMessage(sp::StreamStart{44100, 1, 24}));
    EXPECT_EQ(sp::parseServer(sp::serverState("T", "Ar", "Al", std::string("data:x"), 1)),
              sp::ServerMessage(sp::ServerState{"T", "Ar", "Al", "data:x"}));
    EXPECT_EQ(sp::parseServer(sp::serverState("T", "", "", std::nullopt, 1)),
              sp::ServerMessage(sp::ServerState{"T", "", "", std::nullopt}));
    // Names from outside with odd bytes still make a valid message.
    const auto hello = sp::serverHello("id", std::string("bad \xFF name"));
    EXPECT_TRUE(json::accept(hello));
}

TEST(SendspinMessages, ClientMessagesAreReadTolerantly) {
    struct Case {
        const char* text;
        std::optional<sp::ClientMessage> expected;
    };
    const std::vector<Case> cases = {
        {R"({"type":"client/time","payload":{"client_transmitted":12.9}})", sp::ClientTime{12}},
        {R"({"type":"client/time","payload":{"client_transmitted":-12.9}})", sp::ClientTime{-12}},
        {R"({"type":"client/time","payload":{"client_transmitted":"12"}})", std::nullopt},
        {R"({"type":"client/time","payload":{}})", std::nullopt},
        {R"({"type":"client/time","payload":{"client_transmitted":null}})", std::nullopt},
        // Out of the signed 64-bit range: absent, never a wrapped or saturated number.
        {R"({"type":"client/time","payload":{"client_transmitted":9223372036854775808}})",
         std::nullopt},
        {R"({"type":"client/time","payload":{"client_transmitted":18446744073709551615}})",
         std::nullopt},
        {R"({"type":"client/time","payload":{"client_transmitted":1e300}})", std::nullopt},
        {R"({"type":"client/time","payload":{"client_transmitted":-9.3e18}})", std::nullopt},
        {R"({"type":"client/time","payload":{"client_transmitted":9223372036854775807}})",
         sp::ClientTime{9223372036854775807}},
        {R"({"type":"client/time","payload":{"client_transmitted":-9223372036854775808}})",
         sp::ClientTime{INT64_MIN}},
        {R"({"type":"client/hello"})", sp::ClientHello{"", ""}},
        {R"({"type":"client/hello","payload":{"client_id":5,"name":"N"}})",
         sp::ClientHello{"", "N"}},
        {R"({"type":"client/hello","payload":[1,2]})", sp::ClientHello{"", ""}},
        {R"({"type":"client/state","payload":{}})", sp::ClientState{}},
        {R"({"type":"client/state","payload":{"player":{"state":"synchronized"}}})",
         sp::ClientState{"synchronized"}},
        {R"({"type":"client/state","payload":{"player":"x"}})", sp::ClientState{}},
        {R"({"type":"client/goodbye","payload":{"reason":"shutdown"}})",
         sp::ClientGoodbye{"shutdown"}},
        {R"({"type":"client/goodbye"})", sp::ClientGoodbye{}},
        {R"({"type":"server/hello","payload":{}})", sp::Other{"server/hello"}},
        {R"({"type":"Client/Hello"})", sp::Other{"Client/Hello"}},
        {R"({"payload":{}})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"(["client/hello"])", std::nullopt},
        {R"("client/hello")", std::nullopt},
        {R"({"type":"client/hello")", std::nullopt},
        {"{\"type\":\"client/\xFF\"}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sp::parse(c.text), c.expected) << c.text;
    }
}

TEST(SendspinMessages, ServerMessagesDegradeToDefaults) {
    struct Case {
        const char* text;
        std::optional<sp::ServerMessage> expected;
    };
    const std::vector<Case> cases = {
        {R"({"type":"stream/start","payload":{}})", sp::StreamStart{48000, 2, 16}},
        {R"({"type":"stream/start","payload":{"player":{"sample_rate":44100.0,"channels":1.5,"bit_depth":"16"}}})",
         sp::StreamStart{44100, 2, 16}},
        // Fits no int: the default, not a wrapped value.
        {R"({"type":"stream/start","payload":{"player":{"sample_rate":4294967296,"channels":-1e20}}})",
         sp::StreamStart{48000, 2, 16}},
        {R"({"type":"server/time","payload":{"client_transmitted":1,"server_received":2}})",
         std::nullopt},
        {R"({"type":"server/time","payload":{"client_transmitted":1,"server_received":2,"server_transmitted":1e19}})",
         std::nullopt},
        {R"({"type":"server/state","payload":{"metadata":{"title":"T","artwork_url":null,"album":3}}})",
         sp::ServerState{"T", std::nullopt, std::nullopt, std::nullopt}},
        {R"({"type":"server/state"})", sp::ServerState{}},
        {R"({"type":"client/hello"})", sp::Other{"client/hello"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sp::parseServer(c.text), c.expected) << c.text;
    }
}

TEST(SendspinMessages, DeeplyNestedInputIsRejectedOrReadWithoutHarm) {
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    EXPECT_EQ(sp::parse(deep), std::nullopt);
    const std::string nested =
        R"({"type":"client/goodbye","payload":{"x":)" + deep + R"(,"reason":"r"}})";
    EXPECT_EQ(sp::parse(nested), sp::ClientMessage(sp::ClientGoodbye{"r"}));
}

TEST(SendspinAudioChunk, BuildsAndReadsTheBinaryLayout) {
    const std::vector<uint8_t> pcm = {0x01, 0x00, 0xFF, 0x7F};
    const auto chunk = sp::audioChunk(0x0102030405060708, pcm);
    const std::vector<uint8_t> expected = {4, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(chunk, expected);
    EXPECT_EQ(chunk.capacity(), chunk.size());

    const auto negative = sp::audioChunk(-1'500'000, pcm);
    EXPECT_EQ(sp::parseAudioChunk(negative), (sp::AudioChunk{-1'500'000, pcm}));

    const std::vector<uint8_t> empty = {4, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(sp::parseAudioChunk(empty), (sp::AudioChunk{9, {}}));
    EXPECT_EQ(sp::parseAudioChunk(std::span(empty).first(8)), std::nullopt);
    std::vector<uint8_t> wrongType = empty;
    wrongType[0] = 3;
    EXPECT_EQ(sp::parseAudioChunk(wrongType), std::nullopt);
    // A sub-range of a larger buffer reads from its own start.
    const std::vector<uint8_t> framed = {0xAA, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0x55};
    EXPECT_EQ(sp::parseAudioChunk(std::span(framed).subspan(1)), (sp::AudioChunk{2, {0x55}}));
}

TEST(SendspinClock, NeverGoesBack) {
    int64_t last = sp::nowUs();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = sp::nowUs();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_GT(last, 0);
}

}  // namespace
}  // namespace ondrel
