#pragma once
// The player-side store of a guest phone: Sendspin audio chunks go in as they arrive,
// stamped with the server-clock time at which their first frame is due, and the render
// path reads exactly the frames that belong at a point of the server's timeline, with
// silence where nothing has arrived. Reads follow the caller's timeline one frame per
// read and jump only when far off, so small clock corrections are never heard as clicks.
//
// A value without a lock: its owner serialises push, read and clear (behind the player's
// own lock, or by feeding it on the render thread). read() is real-time safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ondrel {

class SendspinJitterBuffer {
  public:
    static constexpr int sampleRate = 48000;
    // A read more than this many frames from the cursor jumps instead of slewing.
    static constexpr int jumpFrames = 480;
    static constexpr double frameUs = 1'000'000.0 / sampleRate;
    static constexpr double halfFrameUs = frameUs / 2;
    // Kept behind the newest chunk, and behind the reader.
    static constexpr double keepBehindNewestUs = 3'000'000.0;
    static constexpr double keepBehindReaderUs = 1'000'000.0;

    SendspinJitterBuffer();

    // One chunk's PCM bytes (16-bit little-endian interleaved stereo).
    void push(int64_t playAtUs, std::span<const uint8_t> pcm);
    // One chunk's samples, left then right. A chunk that starts at or before the newest
    // stored one replaces everything from its start on (a resent or rewound stream).
    void push(int64_t playAtUs, std::vector<int16_t> samples);

    // Writes `frames` interleaved stereo frames (2 × frames floats) for the server time
    // `startUs` and advances the cursor. Allocates nothing. `frames` must not be negative.
    void read(float* into, int frames, int64_t startUs);

    // Drops every chunk and forgets the cursor; the next read starts at its startUs.
    void clear();

    // Whole stereo frames of 16-bit samples in native (little-endian) order.
    static std::vector<int16_t> samples(std::span<const uint8_t> bytes);

    // Server time of the next frame a read produces; none until the first read.
    std::optional<double> cursorUs() const { return cursorUs_; }
    std::size_t chunkCount() const { return chunks_.size(); }

  private:
    struct Chunk {
        int64_t startUs;
        std::vector<int16_t> samples;
        int frames;
        double endUs;  // just after the last frame
    };

    std::vector<Chunk> chunks_;
    std::optional<double> cursorUs_;
};

}  // namespace ondrel
