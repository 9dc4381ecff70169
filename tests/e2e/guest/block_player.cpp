#include "block_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ondrel::testkit {

namespace {
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlocksAhead = 12;
}  // namespace

BlockPlayer::BlockPlayer(const std::string& serverAddress, const std::string& sink, uint32_t rateHz,
                         uint32_t blockFrames)
    : blockFrames_(blockFrames) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rateHz, kChannels};
    const uint32_t blockBytes = blockFrames * kChannels * sizeof(float);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = blockBytes * kBlocksAhead;
    attr.minreq = blockBytes;
    int error = 0;
    pa_simple* stream = pa_simple_new(serverAddress.c_str(), "block player", PA_STREAM_PLAYBACK,
                                      sink.c_str(), "blocks", &format, nullptr, &attr, &error);
    if (!stream) throw std::runtime_error(std::string("block player: ") + pa_strerror(error));
    thread_ = std::thread([this, stream] { run(stream); });
}

BlockPlayer::~BlockPlayer() {
    stopping_ = true;
    thread_.join();
}

void BlockPlayer::play(const std::vector<float>& samples) {
    std::lock_guard guard(lock_);
    queued_.insert(queued_.end(), samples.begin(), samples.end());
}

bool BlockPlayer::waitPlayed(double timeoutSec) {
    std::unique_lock guard(lock_);
    return drained_.wait_for(guard, std::chrono::duration<double>(timeoutSec), [this] {
        return queued_.empty() || !error_.empty();
    }) && error_.empty();
}

void BlockPlayer::run(void* raw) {
    auto* stream = static_cast<pa_simple*>(raw);
    std::vector<float> block(size_t{blockFrames_} * kChannels);
    while (!stopping_) {
        {
            std::lock_guard guard(lock_);
            const size_t taken = std::min(block.size(), queued_.size());
            std::copy_n(queued_.begin(), taken, block.begin());
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(taken), block.end(), 0.0f);
            queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));
            if (queued_.empty()) drained_.notify_all();
        }
        // Blocks until the server asks for more: the stream keeps `kBlocksAhead` blocks queued.
        int error = 0;
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::lock_guard guard(lock_);
            error_ = pa_strerror(error);
            drained_.notify_all();
            break;
        }
    }
    pa_simple_free(stream);
}

}  // namespace ondrel::testkit
