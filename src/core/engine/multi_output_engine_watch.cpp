// The watch over the device outputs' readers: one that lost its lock and renders silence while
// its stream plays on is reported as not playing and started over.

#include <string>

#include "core/engine/engine_log.h"
#include "core/engine/multi_output_engine.h"
#include "platform/clock/clock.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

// Beyond the reader's delay and lead, the capture it waits for before it counts as lost.
constexpr double kWaitBeyondDelaySec = 0.5;

}  // namespace

void MultiOutputEngine::watchReaders() {
    const double now = monotonicNow();
    const auto written = static_cast<double>(re_engine_frames_written(eng_));
    for (int slot = 0; slot < maxOutputs; ++slot) {
        ReaderWatch::Sample sample;
        sample.open = running_ && isOpen(slot);
        sample.readPosition = re_engine_read_position(eng_, slot);
        sample.framesWritten = written;
        sample.framesNeeded = re_engine_heard_delay_ms(eng_, slot) * kReEngineRate / 1000.0 +
                              kReLeadFrames + kWaitBeyondDelaySec * kReEngineRate;
        const ReaderWatch::Verdict verdict = readerWatch_.observe(slot, sample, now);
        readerStalled_[slot] = verdict != ReaderWatch::Verdict::playing;
        if (verdict == ReaderWatch::Verdict::reprime) {
            reprimes_[slot] += 1;
            engineLog("output " + std::to_string(slot) +
                      ": its reader stood still against the capture; started over");
            re_engine_reset_reader(eng_, slot);
        }
    }
}

}  // namespace ondrel
