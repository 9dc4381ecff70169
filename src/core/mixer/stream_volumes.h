#pragma once
// The volumes the mixer gives sound-server streams (the audio layer's process objects). Before
// its first change a stream's own volume (what the user gave it in the desktop's mixer, or the
// server restored) is remembered, and written to the lowered-streams record first when there is
// one; an application's gain is heard as that volume times the gain, and "back to normal" puts
// the own volume back, not full scale. A start after a crash takes a recorded stream's own
// volume from the record.
//
// While an application is silent (gain 0), its own restore key is set to start new streams
// muted as well, so that its next stream is silent from its first frame and not only once the
// mixer gets to it; the key and every stream that started muted by it are unmuted when the app
// is heard again or given back. Keys shared by a media role are left unmuted (other apps start
// their streams there).
//
// Thread: any thread; one lock is held around each stream's read and write, so the worker's
// queue and the catalogue's never interleave their writes to the server. Never call it from the
// main thread: a write waits for the server.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/mixer/lowered_streams.h"
#include "platform/audio/audio_status.h"

namespace ondrel {

class StreamVolumes {
  public:
    explicit StreamVolumes(std::shared_ptr<LoweredStreams> record = nullptr);

    // Sets the stream to its own volume times `gain`. kAudioNoError, or the status of a refused
    // write; a stream that is gone counts as done. The server remembers what a client sets
    // under the stream's restore key (the key may be shared by every app of a media role) and
    // starts the next stream there: once a lowering is acknowledged, that memory is put back to
    // the stream's own volume.
    AudioStatus set(uint32_t object, float gain);
    // Puts the stream back to its own volume and forgets it (and its record entry) once the
    // write is acknowledged or the stream is gone; a refused write keeps both for a retry.
    AudioStatus restore(uint32_t object);
    // Tries again to put back the streams whose give-back failed, stopping at the first that
    // fails again (a server that does not answer would hold each try for its whole timeout).
    // Returns how many are still to be given back.
    size_t retryGiveBacks();
    size_t givingBack() const;
    // The stream's own volume, once known (1 before its first change).
    float own(uint32_t object) const;
    // Someone else set the stream above its own volume: that is its own volume now.
    void raiseOwn(uint32_t object, float volume);
    // Streams whose own volume is still to be put back.
    size_t held() const;

    // At start: puts back what a run that ended without doing so left lowered, sparing the
    // streams this run has already taken over.
    int repair();
    // At shutdown: every restore key whose last write was a lowering (a stream that ended while
    // lowered; a session manager that saved the lowering after the key was written) remembers
    // its stream's own volume again, so that the next stream does not start lowered once Ondrel
    // is gone.
    void forgetLoweredKeys();

  private:
    struct Stream {
        LoweredStream identity;
        bool recorded = false;
        bool givingBack = false;  // its give-back failed: no mix holds it any longer
    };
    AudioStatus restoreLocked(uint32_t object);
    void forgetLoweredKey(const std::string& key);  // lock held
    std::optional<LoweredStream> identify(uint32_t object) const;
    // With `remember`, the stream's restore key is then set to remember that volume (and, with
    // `muteKey`, to start streams muted or not).
    AudioStatus write(uint32_t object, float volume, std::optional<float> remember,
                      std::optional<bool> muteKey = std::nullopt);
    // Unmutes a stream muted by its key's memory (lock held).
    void unmuteStarted(uint32_t object, const Stream& stream);
    static bool mayMuteKey(const std::string& key);

    std::shared_ptr<LoweredStreams> record_;
    mutable std::mutex mutex_;
    std::map<uint32_t, Stream> streams_;
    // What was last set on a stream of each restore key, and the own volume of that stream.
    struct KeyVolume {
        float own = 1;
        float written = 1;
        bool muted = false;      // this run set the key to start streams muted
        bool everMuted = false;  // ... at some time
    };
    std::map<std::string, KeyVolume> keys_;
    // Linear; the server keeps a volume to a 1/65536 step of its cube root.
    static constexpr float kSameVolume = 0.002f;
};

}  // namespace ondrel
