#include "core/sendspin/sendspin_stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "remotekit/sendspin/sendspin_protocol.h"

#ifdef ONDREL_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace ondrel {
namespace {

namespace sp = SendspinProtocol;
using nlohmann::json;

// Everything the stream sends, with the (virtual) time it was handed over.
class RecordingTransport : public SendspinTransport {
  public:
    struct Chunk {
        int64_t connection;
        int64_t playAtUs;
        int64_t sentUs;
        std::vector<uint8_t> pcm;
    };
    struct Text {
        int64_t connection;
        std::string text;
    };
    void sendText(std::string_view text, int64_t connection) override {
        std::lock_guard guard(mutex_);
        texts_.push_back({connection, std::string(text)});
    }
    void sendBinary(std::span<const uint8_t> data, int64_t connection) override {
        auto chunk = sp::parseAudioChunk(data);
        ASSERT_TRUE(chunk);
        std::lock_guard guard(mutex_);
        chunks_.push_back({connection, chunk->playAtUs, sp::nowUs(), std::move(chunk->pcm)});
    }
    std::vector<Chunk> chunks() {
        std::lock_guard guard(mutex_);
        return chunks_;
    }
    std::vector<Text> texts() {
        std::lock_guard guard(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::vector<Chunk> chunks_;
    std::vector<Text> texts_;
};

// A render source the test steps: it lets a given number of blocks through, then holds the
// pump inside the next render until allowed further. A hook runs inside each render.
class SteppedRender {
  public:
    std::function<void(int index)> hook;

    void operator()(float* out, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = 0.5f;  // left
            out[2 * i + 1] = 0.0f;
        }
        std::unique_lock lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || rendered_ < allowed_; });
        const int index = rendered_++;
        changed_.notify_all();
        lock.unlock();
        if (hook) hook(index);
    }
    void allow(int total) {
        std::lock_guard lock(mutex_);
        allowed_ = total;
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits (real time) until `count` renders have finished and the pump is held in the next.
    void waitHeld(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return rendered_ >= count && threads_.size() > static_cast<std::size_t>(count);
        });
    }
    int rendered() {
        std::lock_guard lock(mutex_);
        return rendered_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int rendered_ = 0;
    int allowed_ = 0;
    bool released_ = false;
    std::vector<std::thread::id> threads_;
};

constexpr int64_t kStartUs = 1'000'000'000;  // the virtual clock starts at 1,000 s

class SendspinStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { setClock(&clock_); }
    void TearDown() override {
        if (stream_) stream_->stopPump();
        render_->release();
        std::weak_ptr<SendspinStream> weak = stream_;
        stream_.reset();
        // The pump thread holds the stream until it has ended.
        while (!weak.expired()) std::this_thread::yield();
        setClock(nullptr);
    }
    void make(double leadMs) {
        auto render = render_;
        stream_ = std::make_shared<SendspinStream>(
            transport_, leadMs, "GuestPump",
            [render](float* out, uint32_t frames) { (*render)(out, frames); });
    }

    ManualClock clock_{1000.0};
    std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
    std::shared_ptr<SteppedRender> render_ = std::make_shared<SteppedRender>();
    std::shared_ptr<SendspinStream> stream_;
};

TEST_F(SendspinStreamTest, StampsChunksAlongAFrameCountedTimeline) {
    make(500);
    render_->allow(4);
    stream_->beginStream(3);
    render_->waitHeld(4);
    const auto chunks = transport_->chunks();
    ASSERT_EQ(chunks.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(chunks[k].connection, 3);
        EXPECT_EQ(chunks[k].playAtUs, kStartUs + 500'000 + 10'000 * k) << k;
        ASSERT_EQ(chunks[k].pcm.size(), 1920u);
    }
    // 16-bit little-endian, left then right: 0.5 dithers to within one step of 16384, and
    // silence stays exactly 0.
    for (std::size_t frame = 0; frame < 480; ++frame) {
        const auto& pcm = chunks[1].pcm;
        const int16_t left = static_cast<int16_t>(pcm[4 * frame] | (pcm[4 * frame + 1] << 8));
        const int16_t right = static_cast<int16_t>(pcm[4 * frame + 2] | (pcm[4 * frame + 3] << 8));
        EXPECT_NEAR(left, 16384, 1);
        EXPECT_EQ(right, 0);
    }
    const auto texts = transport_->texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(sp::parseServer(texts[0].text), sp::ServerMessage(sp::StreamStart{48000, 2, 16}));
}

TEST_F(SendspinStreamTest, StampsByTheBlocksDueTimeNotWhenTheyAreSent) {
    // The first render takes 3 ms (a reader priming, a busy machine): the engine rendered the
    // block for the moment it was due, so the stamps stay there.
    render_->hook = [this](int index) {
        if (index == 0) clock_.advance(0.003);
    };
    make(500);
    render_->allow(3);
    stream_->beginStream(1);
    render_->waitHeld(3);
    const auto chunks = transport_->chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].sentUs, kStartUs + 3'000);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(chunks[k].playAtUs, kStartUs + 500'000 + 10'000 * k) << k;
}

TEST_F(SendspinStreamTest, ANewTargetStartsANewTimelineOnTheSamePump) {
    make(250);
    render_->allow(3);
    stream_->beginStream(1);
    render_->waitHeld(3);
    stream_->beginStream(2);  // the pump is held inside its fourth render
    render_->allow(6);
    render_->waitHeld(6);
    const auto chunks = transport_->chunks();
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[2].connection, 1);
    EXPECT_EQ(chunks[3].connection, 2);
    EXPECT_EQ(chunks[3].playAtUs, chunks[3].sentUs + 250'000);
    EXPECT_EQ(chunks[4].playAtUs - chunks[3].playAtUs, 10'000);
    const auto threads = render_->threads();
    for (const auto& id : threads) EXPECT_EQ(id, threads.front());
    const auto texts = transport_->texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].connection, 2);
}

TEST_F(SendspinStreamTest, KeepsRenderingWithoutATarget) {
    make(500);
    render_->allow(2);
    stream_->beginStream(1);
    render_->waitHeld(2);
    stream_->clearTarget();
    const double before = clock_.now();
    render_->allow(7);
    render_->waitHeld(7);
    EXPECT_EQ(transport_->chunks().size(), 2u);
    EXPECT_NEAR(clock_.now() - before, 0.05, 1e-6);  // still paced every 10 ms
}

TEST_F(SendspinStreamTest, SkipsALongStallButCatchesUpAShortOne) {
    struct Case {
        double stallSec;
        bool reanchors;
    };
    for (const Case& c : {Case{0.6, true}, Case{0.2, false}}) {
        SCOPED_TRACE(c.stallSec);
        transport_ = std::make_shared<RecordingTransport>();
        render_ = std::make_shared<SteppedRender>();
        render_->hook = [this, c](int index) {
            if (index == 5) clock_.advance(c.stallSec);
        };
        make(500);
        render_->allow(40);
        stream_->beginStream(1);
        render_->waitHeld(40);
        const auto chunks = transport_->chunks();
        ASSERT_EQ(chunks.size(), 40u);
        const int64_t anchor = chunks[0].playAtUs - 500'000;
        EXPECT_EQ(chunks[5].playAtUs, anchor + 50'000 + 500'000);
        if (c.reanchors) {
            // Stamped now + lead: the missed time is skipped.
            EXPECT_EQ(chunks[6].playAtUs, chunks[6].sentUs + 500'000);
            EXPECT_NEAR(chunks[6].playAtUs - chunks[5].playAtUs, 600'000, 2);
        } else {
            // Sent back to back, still 10 ms apart on the old timeline.
            for (int k = 6; k < 24; ++k) {
                EXPECT_EQ(chunks[k].playAtUs, anchor + 10'000 * k + 500'000) << k;
                EXPECT_EQ(chunks[k].sentUs, chunks[6].sentUs) << k;
            }
            EXPECT_GT(chunks[30].sentUs, chunks[6].sentUs);
        }
        for (int k = 7; k < 40; ++k) EXPECT_EQ(chunks[k].playAtUs - chunks[k - 1].playAtUs, 10'000);
        TearDown();
        SetUp();
    }
}

TEST_F(SendspinStreamTest, StopsPromptlyAndOnlyOnce) {
    make(500);
    stream_->stopPump();  // no pump yet
    stream_->stopPump();
    render_->allow(1);
    stream_->beginStream(1);
    render_->waitHeld(1);
    stream_->stopPump();  // the thread is held in a render: returns after its 50 ms wait
    render_->release();
    std::weak_ptr<SendspinStream> weak = stream_;
    stream_.reset();
    while (!weak.expired()) std::this_thread::yield();
    EXPECT_EQ(transport_->chunks().size(), 1u);  // the block rendered after the stop is not sent
}

TEST_F(SendspinStreamTest, LimitsTheLead) {
    struct Case {
        double given;
        double kept;
    };
    for (const Case& c :
         {Case{500, 500}, Case{-20, 0}, Case{9000, 5000}, Case{NAN, 0}, Case{INFINITY, 0}}) {
        EXPECT_EQ(SendspinStream(transport_, c.given, "GuestPump", {}).leadMs(), c.kept);
    }
}

TEST(SendspinLead, ReadsAndLimitsTheEnvironment) {
    struct Case {
        const char* value;
        double leadMs;
    };
    const std::vector<Case> cases = {
        {nullptr, 500}, {"250", 250},   {"0", 0},       {"-5", 0},      {"9000", 5000},
        {"1e3", 1000},  {"12.5", 12.5}, {"abc", 500},   {"", 500},      {"nan", 500},
        {"inf", 500},   {" 100", 500},  {"100ms", 500}, {"1e400", 500},
    };
    for (const auto& c : cases) {
        if (c.value) {
            setenv("ONDREL_SENDSPIN_LEAD_MS", c.value, 1);
        } else {
            unsetenv("ONDREL_SENDSPIN_LEAD_MS");
        }
        EXPECT_EQ(sendspinLeadMs(), c.leadMs) << (c.value ? c.value : "(unset)");
    }
    unsetenv("ONDREL_SENDSPIN_LEAD_MS");
}

json lastState(RecordingTransport& transport) {
    const auto texts = transport.texts();
    return json::parse(texts.back().text)["payload"]["metadata"];
}

TEST_F(SendspinStreamTest, SendsTheNowPlayingRecord) {
    make(500);
    stream_->sendMetadata(4);
    json metadata = lastState(*transport_);
    EXPECT_EQ(metadata["title"], "Ondrel");
    EXPECT_EQ(metadata["artist"], "");
    EXPECT_EQ(metadata["album"], "");
    EXPECT_TRUE(metadata["artwork_url"].is_null());
    EXPECT_EQ(metadata["timestamp"], kStartUs);
    EXPECT_EQ(transport_->texts().back().connection, 4);

    stream_->setMetadata(
        SendspinStream::Metadata{"Song", "Band", "Record", "id-9", "/no/such.png"});
    stream_->sendMetadata(4);
    metadata = lastState(*transport_);
    EXPECT_EQ(metadata["title"], "Song");
    EXPECT_EQ(metadata["artist"], "Band");
    EXPECT_EQ(metadata["album"], "Record");
    EXPECT_TRUE(metadata["artwork_url"].is_null());
    EXPECT_EQ(transport_->texts().back().text.find("id-9"), std::string::npos);
}

#ifdef ONDREL_HAVE_GDK_PIXBUF
class ArtworkFiles {
  public:
    ArtworkFiles() {
        char pattern[] = "/tmp/ondrel-art-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~ArtworkFiles() { std::filesystem::remove_all(dir_); }
    std::string png(const std::string& name, int width, int height) {
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        gdk_pixbuf_fill(image, 0x3366CCFF);
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(image);
        return path;
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// The size of the JPEG inside a data URL, or (0, 0).
std::pair<int, int> jpegSize(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    if (!url.starts_with(prefix)) return {0, 0};
    const std::string base64 = url.substr(prefix.size());
    std::vector<unsigned char> bytes(base64.size());
    const int n =
        EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                        static_cast<int>(base64.size()));
    if (n < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return {0, 0};
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    gdk_pixbuf_loader_write(loader, bytes.data(), static_cast<gsize>(n), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size{image ? gdk_pixbuf_get_width(image) : 0,
                             image ? gdk_pixbuf_get_height(image) : 0};
    g_object_unref(loader);
    return size;
}

TEST(SendspinArtwork, ScalesDownToASmallJpeg) {
    ArtworkFiles files;
    struct Case {
        int width, height;
        std::pair<int, int> expected;
    };
    for (const Case& c :
         {Case{600, 300, {300, 150}}, Case{200, 900, {67, 300}}, Case{100, 50, {100, 50}}}) {
        const auto url = SendspinStream::dataURL(files.png("a.png", c.width, c.height), 300);
        ASSERT_TRUE(url);
        EXPECT_EQ(jpegSize(*url), c.expected) << c.width << "x" << c.height;
    }
    std::FILE* junk = std::fopen(files.path("junk.png").c_str(), "w");
    std::fputs("not an image", junk);
    std::fclose(junk);
    EXPECT_FALSE(SendspinStream::dataURL(files.path("junk.png"), 300));
    EXPECT_FALSE(SendspinStream::dataURL(files.path("missing.png"), 300));
}

TEST_F(SendspinStreamTest, ConvertsEachArtworkPathOnce) {
    ArtworkFiles files;
    make(500);
    const std::string cover = files.png("cover.png", 40, 40);
    stream_->setMetadata(SendspinStream::Metadata{"T", "", "", "", cover});
    stream_->sendMetadata(1);
    const json first = lastState(*transport_)["artwork_url"];
    ASSERT_TRUE(first.is_string());
    std::filesystem::remove(cover);
    stream_->sendMetadata(1);
    EXPECT_EQ(lastState(*transport_)["artwork_url"], first);  // from the cache

    // A failed path is remembered until the path changes.
    const std::string later = files.path("later.png");
    stream_->setMetadata(SendspinStream::Metadata{"T", "", "", "", later});
    stream_->sendMetadata(1);
    EXPECT_TRUE(lastState(*transport_)["artwork_url"].is_null());
    files.png("later.png", 40, 40);
    stream_->sendMetadata(1);
    EXPECT_TRUE(lastState(*transport_)["artwork_url"].is_null());

    // Only one path is kept: going back to the removed cover converts again, and fails.
    stream_->setMetadata(SendspinStream::Metadata{"T", "", "", "", cover});
    stream_->sendMetadata(1);
    EXPECT_TRUE(lastState(*transport_)["artwork_url"].is_null());
}
#endif

}  // namespace
}  // namespace ondrel
