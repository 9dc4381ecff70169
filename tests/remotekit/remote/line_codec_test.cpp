#include "remotekit/remote/line_codec.h"

#include <gtest/gtest.h>

#include "remotekit/remote/phone_message.h"

namespace ondrel {
namespace {

using Lines = std::vector<std::string>;

TEST(LineCodecTest, CutsChunksIntoLines) {
    struct Row {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<Lines> expected;  // per feed
        size_t pendingAfter;
    };
    const Row rows[] = {
        {"two lines in one chunk", {"A\nB\n"}, {{"A", "B"}}, 0},
        {"line over three chunks", {"{\"pi", "ng\":{}", "}\n"}, {{}, {}, {"{\"ping\":{}}"}}, 0},
        {"empty lines dropped", {"\n\n\nA\n"}, {{"A"}}, 0},
        {"carriage return kept", {"A\r\n"}, {{"A\r"}}, 0},
        {"unfinished line waits", {"AB\nCD"}, {{"AB"}}, 2},
        {"empty chunk changes nothing", {"AB", ""}, {{}, {}}, 2},
    };
    for (const auto& row : rows) {
        LineCodec codec(100);
        for (size_t i = 0; i < row.chunks.size(); ++i) {
            EXPECT_EQ(codec.feed(row.chunks[i]), row.expected[i]) << row.name << " feed " << i;
        }
        EXPECT_EQ(codec.pendingBytes(), row.pendingAfter) << row.name;
    }
}

TEST(LineCodecTest, EnforcesTheLimitOnFinishedAndUnfinishedLines) {
    {
        LineCodec codec(5);
        EXPECT_EQ(codec.feed("12345\n"), Lines{"12345"});
        EXPECT_THROW(codec.feed("123456\n"), LineCodec::Error);
        EXPECT_THROW(codec.feed("123456"), LineCodec::Error);  // no newline needed
        EXPECT_EQ(codec.pendingBytes(), 0u);
        EXPECT_EQ(codec.feed("12345"), Lines{});  // exactly the limit waits
        EXPECT_THROW(codec.feed("6"), LineCodec::Error);
    }
    {
        // A good line before an over-long one in the same chunk is not returned either,
        // and the codec accepts lines again afterwards.
        LineCodec codec(5);
        try {
            codec.feed("ab\n1234567\n");
            FAIL() << "expected lineTooLong";
        } catch (const LineCodec::Error& error) {
            EXPECT_EQ(error.failure(), LineCodec::Failure::lineTooLong);
        }
        EXPECT_EQ(codec.feed("cd\n"), Lines{"cd"});
    }
}

TEST(LineCodecTest, RefusesAnOverlongChunkBeforeBufferingIt) {
    LineCodec codec(65'536);
    EXPECT_EQ(codec.feed(std::string(65'000, 'x')), Lines{});
    // One large chunk that would take the unfinished line over the limit fails at once and
    // leaves nothing pinned.
    EXPECT_THROW(codec.feed(std::string(1 << 20, 'y')), LineCodec::Error);
    EXPECT_EQ(codec.pendingBytes(), 0u);
}

TEST(LineCodecTest, ByteWiseInputOfALimitSizedLine) {
    // Byte-by-byte input of a whole 65,536-byte line: every byte is looked at once.
    LineCodec codec(65'536);
    const std::string line(65'536, 'z');
    for (char c : line) ASSERT_TRUE(codec.feed(std::string_view(&c, 1)).empty());
    EXPECT_EQ(codec.pendingBytes(), line.size());
    EXPECT_EQ(codec.feed("\n"), Lines{line});
    EXPECT_EQ(codec.pendingBytes(), 0u);
}

TEST(LineCodecTest, EncodeIsTheInverseOfFeed) {
    const PhoneMessage message =
        PhoneMessage::Rename{.slot = 0, .name = std::string("Kitchen\nleft")};
    const std::string line = LineCodec::encode(message);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);  // the name's line feed is escaped
    LineCodec codec(LineCodec::maxLineBytes);
    const Lines lines = codec.feed(line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0] + "\n", line);
    EXPECT_EQ(fromWireText<PhoneMessage>(lines[0]), message);
}

TEST(LineCodecTest, EncodeRefusesNumbersThatAreNotFinite) {
    EXPECT_THROW(LineCodec::encode(PhoneMessage(PhoneMessage::SetVolume{.slot = 1, .volume = NAN})),
                 JsonEncodeError);
    EXPECT_THROW(LineCodec::encode(PhoneMessage(PhoneMessage::SetMaster{.volume = INFINITY})),
                 JsonEncodeError);
}

}  // namespace
}  // namespace ondrel
