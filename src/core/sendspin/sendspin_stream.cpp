#include "core/sendspin/sendspin_stream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/engine/pcm16_quantizer.h"
#include "core/sendspin/sendspin_websocket_server.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/named_thread.h"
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
    auto exited = std::make_shared<std::binary_semaphore>(0);
    uint64_t run;
    {
        std::lock_guard guard(lock_);
        pumpExited_ = exited;
        run = ++pumpRun_;
    }
    std::weak_ptr<SendspinStream> weak = weak_from_this();
    const bool started = startDetachedThread(threadName_.c_str(), pumpStackBytes,
                                             [weak, exited, run] { pumpLoop(weak, exited, run); });
    if (!started) {
        std::lock_guard guard(lock_);
        pumping_ = false;
        target_.reset();
        pumpExited_.reset();
    }
}

void SendspinStream::pumpLoop(std::weak_ptr<SendspinStream> weak,
                              std::shared_ptr<std::binary_semaphore> exited, uint64_t run) {
    auto self = weak.lock();
    if (!self) {
        exited->release();
        return;
    }
    constexpr std::size_t samples = chunkFrames * 2;
    std::vector<float> buffer(samples);
    std::vector<uint8_t> pcm(samples * 2);
    const auto leadUs = static_cast<int64_t>(self->leadMs_ * 1000.0);
    double deadline = clock().now();

    std::unique_lock guard(self->lock_);
    if (self->pumping_) {
        std::optional<uint64_t> lastEpoch;
        int64_t framesSent = 0;
        bool anchorNeeded = true;
        int64_t anchor = 0;
        PCM16Quantizer dither(0x9E3779B97F4A7C15ull);

        while (self->pumping_) {
            if (self->pumpRun_ != run) break;
            const std::shared_ptr<const SendspinRender> render = self->render_;
            guard.unlock();
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            if (render && *render) (*render)(buffer.data(), chunkFrames);
            guard.lock();
            const bool over = !self->pumping_ || self->pumpRun_ != run;
            const std::optional<int64_t> target = self->target_;
            const uint64_t epoch = self->epoch_;
            guard.unlock();
            if (over) {
                // The block just rendered is not sent.
                self.reset();
                exited->release();
                return;
            }
            if (target) {
                if (lastEpoch != epoch) {
                    framesSent = 0;
                    anchorNeeded = true;
                }
                for (std::size_t i = 0; i < samples; ++i) {
                    const auto value = static_cast<uint16_t>(dither.sample(buffer[i]));
                    pcm[2 * i] = static_cast<uint8_t>(value & 0xFF);
                    pcm[2 * i + 1] = static_cast<uint8_t>(value >> 8);
                }
                const int64_t now = SendspinProtocol::nowUs();
                if (anchorNeeded) {
                    anchor = now;
                    anchorNeeded = false;
                }
                // Stamps come from the count of frames, so late sending never moves them.
                const int64_t playAt = anchor + framesSent * 1'000'000 / sampleRate + leadUs;
                lastEpoch = epoch;
                framesSent += chunkFrames;
                self->transport_->sendBinary(SendspinProtocol::audioChunk(playAt, pcm), *target);
            }
            deadline += 0.01;
            const double remaining = deadline - clock().now();
            if (remaining > 0) {
                clock().sleepFor(remaining);
            } else if (remaining < -0.5) {
                // More than half a second behind: skip the missed time rather than catch up.
                deadline = clock().now();
                framesSent = 0;
                anchorNeeded = true;
            }
            guard.lock();
        }
    }
    guard.unlock();
    self.reset();
    exited->release();
}

void SendspinStream::stopPump() {
    std::shared_ptr<std::binary_semaphore> exited;
    {
        std::lock_guard guard(lock_);
        pumping_ = false;
        target_.reset();
        exited = std::move(pumpExited_);
        pumpExited_.reset();
    }
    if (exited) (void)exited->try_acquire_for(std::chrono::milliseconds(50));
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
    std::string base64(4 * ((size + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(jpeg), static_cast<int>(size));
    g_free(jpeg);
    if (written < 0) return std::nullopt;
    base64.resize(static_cast<std::size_t>(written));
    return "data:image/jpeg;base64," + base64;
#else
    (void)path;
    (void)maxPixels;
    return std::nullopt;
#endif
}

}  // namespace ondrel
