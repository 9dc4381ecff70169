#include "core/sendspin/sendspin_stream.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/sendspin/sendspin_websocket_server.h"
#include "platform/clock/clock.h"
#include "platform/crypto/base64.h"
#include "remotekit/sendspin/sendspin_protocol.h"

#ifdef ONDREL_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace ondrel {
namespace {

double limitedLead(double leadMs) {
    if (!std::isfinite(leadMs)) return 0.0;
    return std::clamp(leadMs, 0.0, SendspinStream::maxLeadMs);
}

}  // namespace

double sendspinLeadMs() {
    const char* text = std::getenv("ONDREL_SENDSPIN_LEAD_MS");
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return 500.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value)) return 500.0;
    return limitedLead(value);
}

SendspinStream::SendspinStream(std::shared_ptr<SendspinTransport> transport, double leadMs,
                               std::string threadName, SendspinRender render)
    : transport_(std::move(transport)),
      leadMs_(limitedLead(leadMs)),
      threadName_(std::move(threadName)),
      render_(std::make_shared<const SendspinRender>(std::move(render))) {}

void SendspinStream::beginStream(int64_t connection) {
    // Queued before the lock is taken, so the announcement goes ahead of any chunk of the
    // new stream.
    transport_->sendText(
        SendspinProtocol::streamStart(sampleRate, 2, 16, SendspinProtocol::nowUs()), connection);
    bool wasPumping;
    {
        std::lock_guard guard(lock_);
        target_ = connection;
        ++epoch_;
        wasPumping = pumping_;
        pumping_ = true;
    }
    if (!wasPumping) startPump();
}

void SendspinStream::startPump() {
    NetworkPump::Options options;
    options.threadName = threadName_;
    options.sampleRate = sampleRate;
    options.blockFrames = chunkFrames;
    std::weak_ptr<SendspinStream> weak = weak_from_this();
    uint64_t run;
    {
        std::lock_guard guard(lock_);
        run = ++pumpRun_;
    }
    auto render = [weak](float* into, uint32_t frames) {
        const auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<const SendspinRender> current;
        {
            std::lock_guard guard(self->lock_);
            current = self->render_;
        }
        if (current && *current) (*current)(into, frames);
    };
    auto pump = std::make_shared<NetworkPump>(
        std::move(options), std::move(render),
        [weak, run, timeline = Timeline{}](const NetworkPump::Block& block) mutable {
            const auto self = weak.lock();
            return self && self->send(block, run, timeline);
        });
    {
        std::lock_guard guard(lock_);
        pump_ = pump;
    }
    if (!pump->start()) {
        std::lock_guard guard(lock_);
        pumping_ = false;
        target_.reset();
        pump_.reset();
    }
}

bool SendspinStream::send(const NetworkPump::Block& block, uint64_t run, Timeline& timeline) {
    std::optional<int64_t> target;
    uint64_t epoch;
    {
        std::lock_guard guard(lock_);
        if (!pumping_ || pumpRun_ != run) return false;  // the block just rendered is not sent
        target = target_;
        epoch = epoch_;
    }
    if (block.scheduleBegan) timeline.anchorNeeded = true;  // a stall's missed time is skipped
    if (!target) return true;
    if (timeline.epoch != epoch) timeline.anchorNeeded = true;
    if (timeline.anchorNeeded) {
        // The block's due time, not the moment it is sent: the engine rendered it for that time,
        // and the render and a late wake-up (a millisecond and more on a busy machine) would
        // otherwise stamp every frame that much late.
        timeline.anchorUs = static_cast<int64_t>(std::llround(block.dueSec * 1e6));
        timeline.anchorFrame = block.frame;
        timeline.anchorNeeded = false;
    }
    timeline.epoch = epoch;
    // Stamps come from the count of frames, so late sending never moves them.
    const auto frames = static_cast<int64_t>(block.frame - timeline.anchorFrame);
    const int64_t playAt = timeline.anchorUs + frames * 1'000'000 / sampleRate +
                           static_cast<int64_t>(leadMs_ * 1000.0);
    transport_->sendBinary(SendspinProtocol::audioChunk(playAt, block.pcm), *target);
    return true;
}

void SendspinStream::stopPump() {
    std::shared_ptr<NetworkPump> pump;
    {
        std::lock_guard guard(lock_);
        pumping_ = false;
        target_.reset();
        pump = std::move(pump_);
        pump_.reset();
    }
    if (pump) (void)pump->stop(pumpExitWaitSec);
}

void SendspinStream::clearTarget() {
    std::lock_guard guard(lock_);
    target_.reset();
}

void SendspinStream::setRender(SendspinRender render) {
    auto replacement = std::make_shared<const SendspinRender>(std::move(render));
    std::lock_guard guard(lock_);
    render_ = std::move(replacement);
}

void SendspinStream::setMetadata(std::optional<Metadata> meta) {
    std::lock_guard guard(lock_);
    meta_ = std::move(meta);
}

void SendspinStream::sendMetadata(int64_t connection) {
    std::optional<Metadata> meta;
    {
        std::lock_guard guard(lock_);
        meta = meta_;
    }
    if (!meta) meta = Metadata{"Ondrel", "", "", "", std::nullopt};
    const auto artwork = artworkDataURL(meta->artworkFile);
    transport_->sendText(SendspinProtocol::serverState(meta->title, meta->artist, meta->album,
                                                       artwork, SendspinProtocol::nowUs()),
                         connection);
}

std::optional<std::string> SendspinStream::artworkDataURL(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    {
        std::lock_guard guard(lock_);
        // A failed file is not tried again until the path changes.
        if (artworkCache_ && artworkCache_->path == *path) return artworkCache_->url;
    }
    auto url = dataURL(*path, artworkMaxPixels);
    std::lock_guard guard(lock_);
    artworkCache_ = ArtworkCache{*path, url};
    return url;
}

bool SendspinStream::answerClock(const std::string& text, int64_t connection, int64_t receivedUs,
                                 SendspinWebSocketServer& server) {
    const auto message = SendspinProtocol::parse(text);
    if (!message) return false;
    const auto* time = std::get_if<SendspinProtocol::ClientTime>(&*message);
    if (!time) return false;
    const int64_t clientTransmitted = time->clientTransmitted;
    server.sendTextBuilding(
        [clientTransmitted, receivedUs] {
            return SendspinProtocol::serverTime(clientTransmitted, receivedUs,
                                                SendspinProtocol::nowUs());
        },
        connection);
    return true;
}

std::optional<std::string> SendspinStream::dataURL(const std::string& path, int maxPixels) {
#ifdef ONDREL_HAVE_GDK_PIXBUF
    if (maxPixels < 1) return std::nullopt;
    int width = 0, height = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height) || width < 1 || height < 1) {
        return std::nullopt;
    }
    GError* error = nullptr;
    // Decoding at the target size keeps a huge file from being held whole; a small image is
    // never enlarged.
    GdkPixbuf* loaded =
        (width > maxPixels || height > maxPixels)
            ? gdk_pixbuf_new_from_file_at_scale(path.c_str(), maxPixels, maxPixels, TRUE, &error)
            : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!loaded) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(loaded);
    g_object_unref(loaded);
    if (!oriented) return std::nullopt;
    gchar* jpeg = nullptr;
    gsize size = 0;
    const gboolean saved =
        gdk_pixbuf_save_to_buffer(oriented, &jpeg, &size, "jpeg", &error, "quality", "80", nullptr);
    g_object_unref(oriented);
    if (!saved || !jpeg) {
        if (error) g_error_free(error);
        g_free(jpeg);
        return std::nullopt;
    }
    const std::string base64 = base64Encode(
        std::span(reinterpret_cast<const uint8_t*>(jpeg), static_cast<std::size_t>(size)));
    g_free(jpeg);
    return "data:image/jpeg;base64," + base64;
#else
    (void)path;
    (void)maxPixels;
    return std::nullopt;
#endif
}

}  // namespace ondrel
