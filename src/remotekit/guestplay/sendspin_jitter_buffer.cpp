#include "remotekit/guestplay/sendspin_jitter_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ondrel {

SendspinJitterBuffer::SendspinJitterBuffer() {
    chunks_.reserve(1024);
}

std::vector<int16_t> SendspinJitterBuffer::samples(std::span<const uint8_t> bytes) {
    const std::size_t count = (bytes.size() / 2) & ~std::size_t{1};
    std::vector<int16_t> out(count);
    if (count > 0) std::memcpy(out.data(), bytes.data(), count * sizeof(int16_t));
    return out;
}

void SendspinJitterBuffer::push(int64_t playAtUs, std::span<const uint8_t> pcm) {
    push(playAtUs, samples(pcm));
}

void SendspinJitterBuffer::push(int64_t playAtUs, std::vector<int16_t> samples) {
    if (samples.size() < 2) return;
    if (samples.size() % 2 != 0) samples.pop_back();

    if (!chunks_.empty() && chunks_.back().startUs >= playAtUs) {
        std::erase_if(chunks_, [&](const Chunk& c) { return c.startUs >= playAtUs; });
    }
    const int frames = static_cast<int>(samples.size() / 2);
    chunks_.push_back(Chunk{playAtUs, std::move(samples), frames,
                            static_cast<double>(playAtUs) + frames * frameUs});

    auto stale = chunks_.begin();
    while (stale != chunks_.end() &&
           static_cast<double>(playAtUs) - stale->endUs > keepBehindNewestUs) {
        ++stale;
    }
    if (cursorUs_) {
        while (stale != chunks_.end() && stale->endUs < *cursorUs_ - keepBehindReaderUs) ++stale;
    }
    chunks_.erase(chunks_.begin(), stale);
}

void SendspinJitterBuffer::read(float* into, int frames, int64_t startUs) {
    const double wanted = static_cast<double>(startUs);
    const double base = cursorUs_.value_or(wanted);
    // How far the caller's timeline is ahead of the cursor, in frames.
    const double errorFrames = (wanted - base) / frameUs;
    double p = base;
    if (std::abs(errorFrames) > jumpFrames) {
        p = wanted;
    } else if (errorFrames >= 1) {
        p = base + frameUs;  // behind: skip one frame
    } else if (errorFrames <= -1) {
        p = base - frameUs;  // ahead: repeat one frame
    }

    std::size_t index = 0;
    while (index < chunks_.size() && chunks_[index].endUs <= p) ++index;
    for (int f = 0; f < frames; ++f) {
        const double t = p + f * frameUs;
        while (index < chunks_.size() && chunks_[index].endUs <= t) ++index;
        float left = 0.0f;
        float right = 0.0f;
        if (index < chunks_.size()) {
            const Chunk& c = chunks_[index];
            const double start = static_cast<double>(c.startUs);
            if (t + halfFrameUs >= start) {
                const long k = std::clamp(std::lround((t - start) / frameUs), 0L,
                                          static_cast<long>(c.frames) - 1);
                left = static_cast<float>(c.samples[2 * k]) / 32768.0f;
                right = static_cast<float>(c.samples[2 * k + 1]) / 32768.0f;
            }
        }
        into[2 * f] = left;
        into[2 * f + 1] = right;
    }
    cursorUs_ = p + frames * frameUs;
}

void SendspinJitterBuffer::clear() {
    chunks_.clear();
    cursorUs_.reset();
}

}  // namespace ondrel
