#pragma once
// The one audio-session configuration a phone applies for everything it uses its audio
// for at once (playing, playing as the Mac's host speaker, listening with the
// microphone), and the claims that tell the caller when to apply, change or drop it.
// Plain values; the owner serialises access to its claims.

#include <optional>
#include <set>
#include <vector>

namespace ondrel {

// What the audio session is used for.
enum class AudioSessionUse { output, hostOutput, input };

struct AudioSessionPlan {
    enum class Category { playback, record, playAndRecord };
    enum class Mode { default_, measurement };
    enum class OutputPort { earpiece, loudspeaker, headphones, bluetooth, airPlay, other };

    Category category = Category::playback;
    Mode mode = Mode::default_;
    bool defaultToSpeaker = false;
    bool allowBluetoothA2DP = false;
    bool allowAirPlay = false;
    double ioBuffer = 0.02;  // preferred I/O buffer duration, seconds

    static const AudioSessionPlan playback;
    static const AudioSessionPlan record;
    static const AudioSessionPlan playAndRecord;

    // The plan for a set of uses; none for the empty set.
    static std::optional<AudioSessionPlan> forUses(const std::set<AudioSessionUse>& uses);

    // Whether applying this plan moves sound from the earpiece to the loudspeaker.
    bool movesToLoudspeaker(const std::vector<OutputPort>& outputs) const;

    bool operator==(const AudioSessionPlan&) const = default;
};

struct AudioSessionClaims {
    using Use = AudioSessionUse;

    // What the caller must do to the platform's audio session.
    struct Step {
        enum class Kind { apply, none, deactivate };
        Kind kind = Kind::none;
        std::optional<AudioSessionPlan> plan;  // for `apply`
        bool operator==(const Step&) const = default;
        static Step apply(const AudioSessionPlan& p) { return {Kind::apply, p}; }
        static Step none() { return {}; }
        static Step deactivate() { return {Kind::deactivate, std::nullopt}; }
    };

    std::set<Use> uses;
    std::optional<AudioSessionPlan> applied;  // the plan last applied
    std::set<Use> lingering;                  // released, still shaping the plan

    // The plan for the claimed and lingering uses together.
    std::optional<AudioSessionPlan> plan() const;
    bool holds(Use use) const { return uses.contains(use); }
    Step claim(Use use);
    Step release(Use use);
    // Applying the last step failed; `wasHeld` when the use was claimed before the claim
    // that led to it.
    void failed(Use use, bool wasHeld);
    // The next settle applies the plan again.
    void forget() { applied.reset(); }
    Step reapply();

    bool operator==(const AudioSessionClaims&) const = default;

  private:
    Step settle();
};

}  // namespace ondrel
