#include "remotekit/guestplay/audio_session_plan.h"

#include <algorithm>

namespace ondrel {

const AudioSessionPlan AudioSessionPlan::playback{
    Category::playback, Mode::default_, false, false, false, 0.02};
const AudioSessionPlan AudioSessionPlan::record{
    Category::record, Mode::measurement, false, false, false, 0.005};
const AudioSessionPlan AudioSessionPlan::playAndRecord{
    Category::playAndRecord, Mode::measurement, true, true, true, 0.01};

std::optional<AudioSessionPlan> AudioSessionPlan::forUses(const std::set<AudioSessionUse>& uses) {
    using Use = AudioSessionUse;
    const bool output = uses.contains(Use::output);
    const bool input = uses.contains(Use::input);
    if (uses.contains(Use::hostOutput) || (output && input)) return playAndRecord;
    if (output) return playback;
    if (input) return record;
    return std::nullopt;
}

bool AudioSessionPlan::movesToLoudspeaker(const std::vector<OutputPort>& outputs) const {
    return defaultToSpeaker &&
           std::find(outputs.begin(), outputs.end(), OutputPort::earpiece) != outputs.end();
}

std::optional<AudioSessionPlan> AudioSessionClaims::plan() const {
    std::set<Use> all = uses;
    all.insert(lingering.begin(), lingering.end());
    return AudioSessionPlan::forUses(all);
}

AudioSessionClaims::Step AudioSessionClaims::settle() {
    const std::optional<AudioSessionPlan> p = plan();
    if (p) {
        if (applied == p) return Step::none();
        applied = p;
        return Step::apply(*p);
    }
    if (!applied) return Step::none();
    applied.reset();
    return Step::deactivate();
}

AudioSessionClaims::Step AudioSessionClaims::claim(Use use) {
    uses.insert(use);
    lingering.erase(use);
    return settle();
}

AudioSessionClaims::Step AudioSessionClaims::release(Use use) {
    if (!uses.erase(use)) return Step::none();
    if (use == Use::input) {
        lingering.clear();
        return settle();
    }
    if (uses.contains(Use::input)) {
        // The session keeps its plan while the microphone listens.
        lingering.insert(use);
        return Step::none();
    }
    return settle();
}

void AudioSessionClaims::failed(Use use, bool wasHeld) {
    if (!wasHeld) uses.erase(use);
    applied.reset();
}

AudioSessionClaims::Step AudioSessionClaims::reapply() {
    applied.reset();
    const std::optional<AudioSessionPlan> p = plan();
    if (!p) return Step::none();
    applied = p;
    return Step::apply(*p);
}

}  // namespace ondrel
