#pragma once
// How the mixer worker makes one application heard at a gain: a builder makes, changes,
// replaces and removes "mixes". On the sound server a mix is the application's streams set to
// the gain (StreamVolumeMixBuilder); TapMixBuilder replays the application through a process tap.
// Every call but setGain runs on the worker's queue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/mixer/app_gain.h"
#include "platform/audio/property_value.h"

namespace ondrel {

struct re_app_mix;

struct Mix {
    std::vector<uint32_t> objects;  // the process objects it covers, in the AppGain's order
    std::string outputUID;          // the output device it plays into
    float gain = 1;                 // the gain last set
    // A replaying mix's own objects: its tap, the aggregate device that carries it, the IO proc
    // on the aggregate and the callback's state block. Copies of the record share them; the
    // worker's table entry owns them.
    AudioObjectId tap = kAudioObjectUnknown;
    AudioObjectId aggregate = kAudioObjectUnknown;
    IOProcId proc = kNoIOProc;
    re_app_mix* context = nullptr;
};

// What a replaying mix's callback has seen: cycles run and cycles that carried sound.
struct MixCounters {
    uint32_t blocks = 0;
    uint32_t heard = 0;
};

class MixBuilder {
  public:
    virtual ~MixBuilder() = default;
    // A running mix of `gain.objects` at `startGain` into the output, or nothing on failure
    // (anything made so far undone).
    virtual std::optional<Mix> build(const std::string& id, const AppGain& gain,
                                     const std::string& outputUID, float startGain) = 0;
    // A new gain for a live mix. May be called from any thread; must not wait for a server.
    virtual void setGain(Mix& mix, float gain) = 0;
    // Hands over from `old` to `replacement` without a gap, then removes `old`.
    virtual void crossfade(Mix& old, Mix& replacement) = 0;
    // Removes a mix, leaving the objects of `spare` (a replacing mix's) as they are.
    virtual void destroy(Mix& mix, const std::vector<uint32_t>& spare = {}) = 0;
    // Whether the builder's mixes replay their processes (so the main capture must leave them
    // out), and whether a built mix proves by itself that sound comes through.
    virtual bool replays() const = 0;
    virtual bool provenByBuilding() const = 0;
    // The mix's counters, for builders whose mixes are not proven by building.
    virtual std::optional<MixCounters> counters(const Mix&) const { return std::nullopt; }

    // Whether a stream that no mix covers yet (one that just started, or moved to another
    // output) can be given its application's gain at once, before the next pass takes it into
    // a mix; `release` gives back one that no mix took over. Worker's queue.
    virtual bool admits() const { return false; }
    virtual void admit(uint32_t /*object*/, float /*gain*/) {}
    virtual void release(uint32_t /*object*/) {}
    // Tries again to give back what a removal could not (a server that stopped answering);
    // returns how many are still to be given back. Worker's queue.
    virtual size_t retryGiveBacks() { return 0; }
    virtual size_t pendingGiveBacks() const { return 0; }
    // At shutdown, after every mix is gone: nothing the server remembers stays lowered.
    virtual void finish() {}
    // Called once by the worker before the first build, with where to report that someone
    // else gave a stream of a live mix a gain (over its own volume); reports come from any
    // thread.
    using SetElsewhere = std::function<void(uint32_t object, float gain)>;
    virtual void reportSetElsewhere(SetElsewhere /*report*/) {}
};

}  // namespace ondrel
