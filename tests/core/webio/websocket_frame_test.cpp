#include "core/webio/websocket_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

using Frame = WebSocketFrame::Frame;
using Opcode = WebSocketFrame::Opcode;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(WebSocketFrameEncode, ChoosesTheShortestLengthForm) {
    struct Case {
        std::size_t size;
        Bytes header;
    };
    const std::vector<Case> cases = {
        {0, {0x82, 0x00}},
        {125, {0x82, 125}},
        {126, {0x82, 0x7E, 0x00, 0x7E}},
        {65535, {0x82, 0x7E, 0xFF, 0xFF}},
        {65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Bytes payload(c.size, 0x5A);
        const Bytes frame = WebSocketFrame::encode(Opcode::binary, payload);
        ASSERT_EQ(frame.size(), c.header.size() + c.size) << c.size;
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + c.header.size()), c.header) << c.size;
    }
    EXPECT_EQ(WebSocketFrame::encode(Opcode::ping, ""), (Bytes{0x89, 0x00}));
    EXPECT_EQ(WebSocketFrame::encode(Opcode::text, "abc"), (Bytes{0x81, 0x03, 'a', 'b', 'c'}));
    EXPECT_EQ(WebSocketFrame::encode(Opcode::close, "abc")[0], 0x88);
    EXPECT_EQ(WebSocketFrame::encode(Opcode::text, "abc", false)[0], 0x01);
}

TEST(WebSocketFrameEncode, MasksWhenGivenAKey) {
    // RFC 6455 section 5.7: a masked "Hello".
    const Bytes frame = WebSocketFrame::encode(Opcode::text, bytesOf("Hello"), true,
                                               std::array<uint8_t, 4>{0x37, 0xfa, 0x21, 0x3d});
    EXPECT_EQ(frame, (Bytes{0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
    const Bytes big = WebSocketFrame::encode(Opcode::binary, Bytes(300, 1), true,
                                             std::array<uint8_t, 4>{1, 2, 3, 4});
    EXPECT_EQ(big[1], 0xFE);
}

TEST(WebSocketFrameParser, TakesFramesAsTheirBytesArrive) {
    const Bytes masked = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
    WebSocketFrame::Parser parser(100000);
    for (std::size_t i = 0; i + 1 < masked.size(); ++i) {
        const auto frames = parser.append(std::span(&masked[i], 1));
        ASSERT_TRUE(frames);
        EXPECT_TRUE(frames->empty()) << i;
    }
    const auto last = parser.append(std::span(&masked.back(), 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (std::vector<Frame>{{true, 0x1, bytesOf("Hello"), true}}));
    EXPECT_EQ(parser.buffered(), 0u);

    // Two whole frames and half of a third; the third completes later.
    Bytes stream = WebSocketFrame::encode(Opcode::text, "one");
    const Bytes second = WebSocketFrame::encode(Opcode::binary, Bytes(200, 7));
    const Bytes third = WebSocketFrame::encode(Opcode::continuation, Bytes(70000, 9), false);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.begin() + 5000);
    auto frames = parser.append(stream);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0], (Frame{true, 0x1, bytesOf("one")}));
    EXPECT_EQ((*frames)[1], (Frame{true, 0x2, Bytes(200, 7)}));
    WebSocketFrame::Parser large(100000);
    large.append(std::span(third).first(5000));
    frames = large.append(std::span(third).subspan(5000));
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (std::vector<Frame>{{false, 0x0, Bytes(70000, 9)}}));
}

TEST(WebSocketFrameParser, PassesUnusualFramesThroughForTheConnectionToJudge) {
    const Bytes frames = {
        0x03, 0x01, 'x',                  // opcode 3, no FIN
        0xF1, 0x01, 'y',                  // reserved bits set
        0xC1, 0x81, 0,   0, 0,   0, 'u',  // reserved bit 1 only, masked with a zero key
        0x81, 0x7E, 0,   1, 'z',          // length not in its shortest form
    };
    WebSocketFrame::Parser parser(65536);
    const auto got = parser.append(frames);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<Frame>{{false, 0x3, bytesOf("x")},
                                        {true, 0x1, bytesOf("y"), false, 0x7},
                                        {true, 0x1, bytesOf("u"), true, 0x4},
                                        {true, 0x1, bytesOf("z")}}));
}

TEST(WebSocketFrameParser, RefusesDeclaredLengthsOverTheLimitBeforeThePayload) {
    struct Case {
        int64_t maxPayload;
        Bytes header;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}, true},
        {65536, {0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 1}, false},
        {65536, {0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}, false},
        {65536, {0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, false},
        {100, {0x82, 0x7E, 0, 200}, false},
        {100, {0x82, 100}, true},
        {100, {0x82, 0xFE, 0, 101}, false},
    };
    for (const auto& c : cases) {
        WebSocketFrame::Parser parser(c.maxPayload);
        // Everything but the last header byte is not enough to judge.
        ASSERT_TRUE(parser.append(std::span(c.header).first(c.header.size() - 1)));
        const auto got = parser.append(std::span(c.header).last(1));
        EXPECT_EQ(got.has_value(), c.accepted);
        if (got) {
            EXPECT_TRUE(got->empty());
        }
    }
    // Frames completed earlier in the same call are not returned with a failure.
    Bytes both = WebSocketFrame::encode(Opcode::text, "ok");
    const Bytes over = {0x82, 0x7E, 0x01, 0x00};
    both.insert(both.end(), over.begin(), over.end());
    WebSocketFrame::Parser parser(255);
    EXPECT_FALSE(parser.append(both));
}

TEST(WebSocketFrameAcceptKey, FollowsTheHandshakeRule) {
    EXPECT_EQ(WebSocketFrame::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(WebSocketFrame::acceptKey(" \tdGhlIHNhbXBsZSBub25jZQ==  "),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(WebSocketFrame::acceptKey("").size(), 28u);
}

}  // namespace
}  // namespace ondrel
