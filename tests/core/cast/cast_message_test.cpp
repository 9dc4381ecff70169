#include "core/cast/cast_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

std::string be32(uint32_t n) {
    return bytes({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                  static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
}

std::string textField(int tag, const std::string& text) {
    return std::string(1, static_cast<char>(tag)) + CastMessage::varint(text.size()) + text;
}

// The record of source "a", destination "b", namespace "c" without the payload and version.
const std::string kAddressing = textField(0x12, "a") + textField(0x1A, "b") + textField(0x22, "c");

TEST(CastMessageTest, EncodesTheExampleRecordAndFrame) {
    const CastMessage message{"a", "b", "c", "{}"};
    const std::string expected = bytes({0x08, 0x00, 0x12, 0x01, 0x61, 0x1A, 0x01, 0x62, 0x22, 0x01,
                                        0x63, 0x28, 0x00, 0x32, 0x02, 0x7B, 0x7D});
    EXPECT_EQ(message.encoded(), expected);
    EXPECT_EQ(message.framed(), be32(17) + expected);
    EXPECT_EQ(CastMessage::decode(expected), message);
}

TEST(CastMessageTest, VarintsAndEmptyTexts) {
    EXPECT_EQ(CastMessage::varint(0), bytes({0x00}));
    EXPECT_EQ(CastMessage::varint(127), bytes({0x7F}));
    EXPECT_EQ(CastMessage::varint(300), bytes({0xAC, 0x02}));
    EXPECT_EQ(CastMessage::varint(UINT64_MAX).size(), 10u);
    // An empty text is its tag and a zero length; a long one takes a two-byte length.
    const CastMessage empty{"", "", "", ""};
    EXPECT_EQ(empty.encoded(), bytes({0x08, 0, 0x12, 0, 0x1A, 0, 0x22, 0, 0x28, 0, 0x32, 0}));
    const CastMessage longer{"s", "d", "n", std::string(300, 'x')};
    EXPECT_NE(longer.encoded().find(bytes({0x32, 0xAC, 0x02})), std::string::npos);
    EXPECT_EQ(CastMessage::decode(longer.encoded()), longer);
}

TEST(CastMessageTest, RoundTripsUnicodeAndJsonPayloads) {
    const CastMessage message{"sender-0", "transport-1", "urn:x-cast:com.google.cast.media",
                              R"({"type":"LOAD","title":"Schöne Grüße — שלום 🎵"})"};
    EXPECT_EQ(CastMessage::decode(message.encoded()), message);
}

struct DecodeCase {
    const char* name;
    std::string record;
    bool decodes;
    std::string payload;  // when it decodes
};

TEST(CastMessageTest, DecodesLeniently) {
    const std::string payload = textField(0x32, "{}");
    const std::vector<DecodeCase> cases = {
        {"only the three addressing fields", kAddressing, true, ""},
        {"payload in field 7 only", kAddressing + textField(0x3A, "raw"), true, ""},
        {"unknown varint, fixed64, fixed32 and bytes fields skipped",
         bytes({0x50, 0x96, 0x01}) + kAddressing + bytes({0x59, 1, 2, 3, 4, 5, 6, 7, 8}) +
             bytes({0x65, 1, 2, 3, 4}) + textField(0x7A, "zz") + payload,
         true, "{}"},
        {"a later field wins", kAddressing + textField(0x32, "old") + textField(0x32, "new"), true,
         "new"},
        {"version and payload type ignored whatever their values",
         bytes({0x08, 0x05}) + kAddressing + bytes({0x28, 0x01}) + payload, true, "{}"},
        {"ends inside a fixed64 field", kAddressing + payload + bytes({0x59, 1, 2, 3}), true, "{}"},
        {"ends inside a fixed32 field", kAddressing + payload + bytes({0x65, 1, 2}), true, "{}"},
        {"fixed32 field ending exactly at the end",
         kAddressing + payload + bytes({0x65, 1, 2, 3, 4}), true, "{}"},
        {"invalid UTF-8 becomes U+FFFD",
         kAddressing + textField(0x32,
                                 "a\xFF"
                                 "b"),
         true,
         "a\xEF\xBF\xBD"
         "b"},
        {"empty record", "", false, ""},
        {"namespace missing", textField(0x12, "a") + textField(0x1A, "b") + payload, false, ""},
        {"group start", kAddressing + bytes({0x0B}), false, ""},
        {"group end", kAddressing + bytes({0x0C}), false, ""},
        {"wire type 6", kAddressing + bytes({0x0E, 0x00}), false, ""},
        {"wire type 7", kAddressing + bytes({0x0F, 0x00}), false, ""},
        {"key runs past the end", kAddressing + bytes({0x80}), false, ""},
        {"key longer than 10 bytes",
         bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}) + kAddressing,
         false, ""},
        {"varint value missing", kAddressing + bytes({0x50}), false, ""},
        {"varint value cut short", kAddressing + bytes({0x50, 0x80}), false, ""},
        {"text longer than the record", kAddressing + bytes({0x32, 0x05, 0x7B}), false, ""},
        {"length varint cut short", kAddressing + bytes({0x32, 0x80}), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = CastMessage::decode(c.record);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(decoded->source, "a");
            EXPECT_EQ(decoded->destination, "b");
            EXPECT_EQ(decoded->namespace_, "c");
            EXPECT_EQ(decoded->payload, c.payload);
        }
    }
}

TEST(CastMessageTest, JsonViewIsAnObjectOrEmpty) {
    EXPECT_EQ((CastMessage{"a", "b", "c", R"({"type":"PING","requestId":7})"}.json()["requestId"]),
              7);
    for (const char* payload : {"", "[1,2]", "not json", "\"text\"", "{\"open\":"}) {
        SCOPED_TRACE(payload);
        const nlohmann::json view = CastMessage{"a", "b", "c", payload}.json();
        EXPECT_TRUE(view.is_object());
        EXPECT_TRUE(view.empty());
    }
}

TEST(CastFrameReaderTest, CollectsFramesAcrossChunks) {
    const CastMessage first{"receiver-0", "sender-0", "urn:x", R"({"type":"PONG"})"};
    const CastMessage second{"transport-1", "sender-0", "urn:y", R"({"type":"MEDIA_STATUS"})"};
    const std::string one = first.framed();
    const std::string two = second.framed();

    CastFrameReader reader;
    auto both = reader.append(one + two);
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (std::vector<CastMessage>{first, second}));

    // A frame over three chunks: nothing, nothing, then the message.
    CastFrameReader split;
    ASSERT_TRUE(split.append(one.substr(0, 2)));
    auto middle = split.append(one.substr(2, 10));
    ASSERT_TRUE(middle);
    EXPECT_TRUE(middle->empty());
    auto last = split.append(one.substr(12));
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, std::vector<CastMessage>{first});

    // One to three header bytes of the next frame wait for the rest.
    for (size_t headerBytes = 1; headerBytes <= 3; ++headerBytes) {
        CastFrameReader partial;
        auto firstPart = partial.append(one + two.substr(0, headerBytes));
        ASSERT_TRUE(firstPart);
        EXPECT_EQ(*firstPart, std::vector<CastMessage>{first});
        auto rest = partial.append(two.substr(headerBytes));
        ASSERT_TRUE(rest);
        EXPECT_EQ(*rest, std::vector<CastMessage>{second});
        EXPECT_TRUE(partial.buffer.empty());
    }
}

TEST(CastFrameReaderTest, CorruptStreamsGiveNothing) {
    // Over the limit: refused as soon as the header is in.
    CastFrameReader oversize;
    EXPECT_FALSE(oversize.append(be32(1'048'577)));
    // Exactly at the limit: waits for its body.
    CastFrameReader atLimit;
    auto waiting = atLimit.append(be32(1'048'576) + "abc");
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->empty());
    // A zero-length frame does not decode.
    CastFrameReader zero;
    EXPECT_FALSE(zero.append(be32(0)));
    // A good frame followed by a bad one: the whole chunk gives nothing.
    CastFrameReader mixed;
    const std::string bad = bytes({0x0B});
    EXPECT_FALSE(mixed.append(CastMessage{"a", "b", "c", "{}"}.framed() + be32(1) + bad));
}

}  // namespace
}  // namespace ondrel
