// The guest sender over a recording transport, in virtual time: the answer to a hello, the
// half-second start, drops and returns, pause and stop, now-playing records and artwork paths.

#include "core/guests/guest_sender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/airplay/airplay_sender.h"
#include "core/guests/guest_artwork.h"
#include "core/netout/network_identity.h"
#include "core/webio/loopback_client.h"
#include "platform/dispatch/test_loop.h"
#include "remotekit/sendspin/sendspin_protocol.h"

namespace ondrel {
namespace {

using Status = GuestSender::Status;

// Keeps what a sender sends, per connection: the text messages in order and a count of chunks.
class RecordingTransport final : public SendspinTransport {
  public:
    void sendText(std::string_view text, int64_t connection) override {
        std::lock_guard guard(mutex_);
        texts_.push_back({connection, std::string(text)});
    }
    void sendBinary(std::span<const uint8_t> data, int64_t connection) override {
        std::lock_guard guard(mutex_);
        if (SendspinProtocol::parseAudioChunk(data)) ++chunks_[connection];
    }
    // The types of the text messages sent to `connection`, in order.
    std::vector<std::string> types(int64_t connection) {
        std::lock_guard guard(mutex_);
        std::vector<std::string> list;
        for (const auto& [to, text] : texts_)
            if (to == connection) list.push_back(nlohmann::json::parse(text)["type"]);
        return list;
    }
    std::vector<nlohmann::json> messages(int64_t connection, const std::string& type) {
        std::lock_guard guard(mutex_);
        std::vector<nlohmann::json> list;
        for (const auto& [to, text] : texts_) {
            auto message = nlohmann::json::parse(text);
            if (to == connection && message["type"] == type) list.push_back(message);
        }
        return list;
    }
    int chunks(int64_t connection) {
        std::lock_guard guard(mutex_);
        return chunks_[connection];
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, std::string>> texts_;
    std::map<int64_t, int> chunks_;
};

const std::string kHello = SendspinProtocol::clientHello("phone-0001", "Ada");

class GuestSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport = std::make_shared<RecordingTransport>();
        sender = std::make_shared<GuestSender>("phone-0001", 1, transport, tone());
        sender->setOnStatus([this](Status status) { statuses.push_back(status); });
    }
    void TearDown() override { sender->stop(); }

    static SendspinRender tone() {
        auto phase = std::make_shared<double>(0.0);
        return [phase](float* out, uint32_t frames) {
            for (uint32_t i = 0; i < frames; ++i) {
                out[2 * i] = out[2 * i + 1] = static_cast<float>(0.5 * std::sin(*phase));
                *phase = std::fmod(*phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
            }
        };
    }

    // A running pump paces itself on the test clock and so moves virtual time on its own;
    // while one runs, time is advanced in small steps until the awaited message is there.
    bool advanceUntil(const std::function<bool()>& condition, double maxSeconds = 2.0) {
        for (double spent = 0; spent < maxSeconds; spent += 0.05) {
            if (condition()) return true;
            loop.advance(0.05);
        }
        return condition();
    }
    bool lastSent(int64_t connection, const std::string& type) {
        const auto types = transport->types(connection);
        return !types.empty() && types.back() == type;
    }

    TestLoop loop;
    std::shared_ptr<RecordingTransport> transport;
    std::shared_ptr<GuestSender> sender;
    std::vector<Status> statuses;
};

TEST_F(GuestSenderTest, AnswersTheHelloAndBeginsTheStreamHalfASecondLater) {
    sender->play();
    sender->handle(kHello, 1);
    loop.runUntilIdle();
    EXPECT_EQ(transport->types(1), (std::vector<std::string>{"server/hello", "server/state"}));
    const auto hello = transport->messages(1, "server/hello").at(0)["payload"];
    EXPECT_EQ(hello["name"], networkSenderName());
    EXPECT_EQ(hello["server_id"], sender->serverID());
    EXPECT_EQ(transport->messages(1, "server/state").at(0)["payload"]["metadata"]["title"],
              "Ondrel");

    loop.advance(0.49);
    EXPECT_EQ(transport->types(1).size(), 2u);
    EXPECT_EQ(sender->currentStatus(), Status::waiting);
    loop.advance(0.01);
    EXPECT_EQ(transport->types(1).back(), "stream/start");
    EXPECT_EQ(sender->currentStatus(), Status::playing);
    EXPECT_TRUE(testkit::waitUntil([&] { return transport->chunks(1) >= 3; }));

    // A second hello on the same connection and a second play() begin nothing new.
    sender->handle(kHello, 1);
    sender->play();
    loop.advance(1.0);
    EXPECT_EQ(transport->types(1),
              (std::vector<std::string>{"server/hello", "server/state", "stream/start"}));
    EXPECT_EQ(statuses, (std::vector<Status>{Status::waiting, Status::playing}));
}

TEST_F(GuestSenderTest, AHelloWhileNotSendingIsAnsweredAndTheStreamWaitsForPlay) {
    sender->handle(kHello, 1);
    loop.advance(2.0);
    EXPECT_EQ(transport->types(1), (std::vector<std::string>{"server/hello", "server/state"}));
    EXPECT_EQ(sender->currentStatus(), Status::paused);
    sender->play();
    loop.advance(0.5);
    EXPECT_EQ(transport->types(1).back(), "stream/start");
    EXPECT_EQ(statuses, (std::vector<Status>{Status::waiting, Status::playing}));
}

TEST_F(GuestSenderTest, AGuestThatDropsAndReturnsGetsAFreshStreamAfterItsNewHello) {
    sender->play();
    sender->handle(kHello, 1);
    loop.advance(0.5);
    sender->detach();
    EXPECT_EQ(sender->currentStatus(), Status::reconnecting);

    sender->attach(2);
    sender->handle(kHello, 1);  // late text from the old connection is ignored
    loop.advance(1.0);
    EXPECT_EQ(sender->currentStatus(), Status::waiting);
    EXPECT_TRUE(transport->types(2).empty());

    sender->handle(kHello, 2);
    EXPECT_TRUE(advanceUntil([&] { return lastSent(2, "stream/start"); }));
    EXPECT_EQ(transport->types(2),
              (std::vector<std::string>{"server/hello", "server/state", "stream/start"}));
    EXPECT_TRUE(testkit::waitUntil([&] { return transport->chunks(2) >= 2; }));
    EXPECT_EQ(statuses, (std::vector<Status>{Status::waiting, Status::playing, Status::reconnecting,
                                             Status::waiting, Status::playing}));
    EXPECT_EQ(transport->types(1).size(), 3u);  // nothing more went to the old connection
}

TEST_F(GuestSenderTest, DropsAndPausesWithinTheStartDelayCancelTheStart) {
    // A goodbye, whatever its reason, and a detach drop the guest; pause() stops the start.
    struct Case {
        const char* name;
        std::function<void(GuestSender&)> interrupt;
        Status after;
    };
    const std::vector<Case> cases{
        {"goodbye",
         [](GuestSender& s) { s.handle(SendspinProtocol::clientGoodbye("another_server"), 1); },
         Status::reconnecting},
        {"detach", [](GuestSender& s) { s.detach(); }, Status::reconnecting},
        {"pause", [](GuestSender& s) { s.pause(); }, Status::paused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<RecordingTransport>();
        auto guest = std::make_shared<GuestSender>("phone-0002", 1, recorder, tone());
        guest->play();
        guest->handle(kHello, 1);
        loop.advance(0.3);
        c.interrupt(*guest);
        loop.advance(1.0);
        EXPECT_EQ(recorder->types(1), (std::vector<std::string>{"server/hello", "server/state"}));
        EXPECT_EQ(guest->currentStatus(), c.after);
        guest->stop();
    }
}

TEST_F(GuestSenderTest, PauseWhileStreamingEndsTheStreamAndStopEndsTheSender) {
    sender->play();
    sender->handle(kHello, 1);
    loop.advance(0.5);
    sender->pause();
    EXPECT_EQ(transport->types(1).back(), "stream/end");
    EXPECT_EQ(sender->currentStatus(), Status::paused);
    const int chunks = transport->chunks(1);
    loop.advance(1.0);

    // Sending again begins a new stream on the same connection.
    sender->play();
    EXPECT_TRUE(advanceUntil([&] { return lastSent(1, "stream/start"); }));
    EXPECT_TRUE(testkit::waitUntil([&] { return transport->chunks(1) > chunks; }));

    loop.runUntilIdle();
    statuses.clear();
    sender->stop();
    EXPECT_EQ(transport->types(1).back(), "stream/end");
    sender->play();
    sender->handle(kHello, 1);
    loop.advance(1.0);
    EXPECT_TRUE(statuses.empty());  // stop reports nothing, and the sender stays finished
    EXPECT_EQ(transport->types(1).back(), "stream/end");
}

TEST_F(GuestSenderTest, ARecordSentBeforeTheHelloGoesOutWithTheAnswer) {
    sender->send(AirPlayMetadata{"Song", "Band", "Album", "id-1", std::nullopt});
    loop.runUntilIdle();
    EXPECT_TRUE(transport->types(1).empty());
    sender->handle(kHello, 1);
    loop.runUntilIdle();
    ASSERT_EQ(transport->types(1), (std::vector<std::string>{"server/hello", "server/state"}));
    const auto metadata = transport->messages(1, "server/state").at(0)["payload"]["metadata"];
    EXPECT_EQ(metadata["title"], "Song");
    EXPECT_EQ(metadata["artist"], "Band");
    EXPECT_EQ(metadata["album"], "Album");

    // After the hello every new record goes out at once.
    sender->send(AirPlayMetadata{"Next", "Band", "Album", "id-2", std::nullopt});
    loop.runUntilIdle();
    EXPECT_EQ(transport->messages(1, "server/state").at(1)["payload"]["metadata"]["title"], "Next");
}

TEST_F(GuestSenderTest, ArtworkThatIsNotAPlainSmallFileIsLeftOut) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("guest-artwork-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto pipe = folder / "cover.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto huge = folder / "huge.png";
    { std::ofstream(huge) << "x"; }
    std::filesystem::resize_file(huge, GuestArtwork::maxFileBytes + 1);

    // Each of these would stall or swamp the decoder; the record still goes, without artwork.
    for (const auto& path : {pipe.string(), huge.string(), folder.string(),
                             std::string("/dev/zero"), (folder / "missing.png").string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(GuestArtwork::mayDecode(path));
    }
    sender->handle(kHello, 1);
    sender->send(AirPlayMetadata{"Song", "", "", "", pipe.string()});
    loop.runUntilIdle();
    const auto states = transport->messages(1, "server/state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1]["payload"]["metadata"]["title"], "Song");
    EXPECT_TRUE(states[1]["payload"]["metadata"]["artwork_url"].is_null());
    std::filesystem::remove_all(folder);
}

TEST(GuestArtwork, PictureCaps) {
    struct Row {
        int width, height;
        bool fits;
    };
    for (const Row& row :
         std::vector<Row>{{300, 300, true},
                          {GuestArtwork::maxSidePixels, 4096, true},
                          {GuestArtwork::maxSidePixels + 1, 1, false},
                          {1, GuestArtwork::maxSidePixels + 1, false},
                          {GuestArtwork::maxSidePixels, GuestArtwork::maxSidePixels, false},
                          {0, 10, false},
                          {-5, 10, false}}) {
        EXPECT_EQ(GuestArtwork::pictureFits(row.width, row.height), row.fits)
            << row.width << "x" << row.height;
    }
}

TEST(GuestSenderLatency, IsTheLeadPlusTheClientsHeadroom) {
    ::unsetenv("ONDREL_SENDSPIN_LEAD_MS");
    EXPECT_DOUBLE_EQ(GuestSender::streamLatencyMs(), 700.0);
    ::setenv("ONDREL_SENDSPIN_LEAD_MS", "300", 1);
    EXPECT_DOUBLE_EQ(GuestSender::streamLatencyMs(), 500.0);
    ::unsetenv("ONDREL_SENDSPIN_LEAD_MS");
}

TEST(GuestSlots, NewRegularRowsGoAheadOfGuests) {
    EXPECT_EQ(GuestSlots::insertionSlot({}), 0);
    EXPECT_EQ(GuestSlots::insertionSlot({false, false, false}), 3);
    EXPECT_EQ(GuestSlots::insertionSlot({false, false, true, true}), 2);
    EXPECT_EQ(GuestSlots::insertionSlot({true}), 0);
}

}  // namespace
}  // namespace ondrel
