#include "platform/audio/linux/pulse_tap_gain.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// Turning at the step must mend this many times a frame's usual distance from its prediction:
// the step shows in the first frames after it (the prediction of the later ones rests mostly on
// frames after the step too), a sound's own bumps in single frames. Eight times found a step of
// 5 % of the volume in most tries in a sound of three tones over noise 60 dB below it, and
// wrongly in one in eight.
constexpr double kStepOverUsual = 8.0;
constexpr double kQuiet = 1e-6;  // summed distances below this are silence, not a step
constexpr int64_t kLongestBlock = 4096;
constexpr float kSilence = 1e-5f;  // -100 dB
// Silence long enough that no sound's own zero crossings make it (1 ms).
constexpr uint32_t kSilentFrames = 48;

}  // namespace

void PulseTapGain::reset(const float* gains, uint32_t channels, uint32_t rateHz) {
    channels_ = std::min(channels, kMaxChannels);
    gains_.fill(1.0f);
    std::copy(gains, gains + channels_, gains_.begin());
    next_ = gains_;
    waiting_ = false;
    sinceChange_ = 0;
    searchFrames_ = std::lround(kSearchSec * rateHz);
    lookBackFrames_ = std::lround(kLookBackSec * rateHz);
    kept_.assign(static_cast<size_t>(lookBackFrames_ + searchFrames_ + kLongestBlock) * channels_,
                 0.0f);
    keptFrames_ = 0;
    changeAt_ = 0;
    keptTicks_ = 0;
    frameNs_ = 0;
    learntTicks_ = 0;
}

void PulseTapGain::change(const float* gains, uint32_t channels, uint64_t learntTicks) {
    if (waiting_) takeOn(sinceChange_, false);
    Gains next = gains_;
    std::copy(gains, gains + std::min(channels, channels_), next.begin());
    if (next == gains_) return;
    next_ = next;
    waiting_ = true;
    sinceChange_ = 0;
    learntTicks_ = learntTicks;
    changeAt_ = keptFrames_;
    const int64_t recent = std::min<int64_t>(keptFrames_, kSilentFrames);
    heardSinceChange_ =
        !silent(kept_.data() + (keptFrames_ - recent) * channels_, static_cast<uint32_t>(recent));
    a_ = predictor(searchFrom(), keptFrames_);
    best_ = 0.0;
    bestAt_ = -1;
    distance_ = 0.0;
    counted_ = 0;
    searchedTo_ = 0;
    // The sound may have changed already, among the frames handed over before the change was
    // learnt: nothing can be done for those any more, but nothing need wait either.
    const int64_t step = findStep(keptFrames_);
    if (step >= 0) takeOn(step - changeAt_, true);
}

void PulseTapGain::set(const float* gains, uint32_t channels) {
    std::copy(gains, gains + std::min(channels, channels_), gains_.begin());
    next_ = gains_;
    waiting_ = false;
    sinceChange_ = 0;
}

void PulseTapGain::apply(float* samples, uint32_t frames, uint64_t capturedTicks, double frameNs) {
    if (frames == 0 || channels_ == 0) return;
    keep(samples, frames);
    if (capturedTicks != 0 && frameNs > 0) {
        frameNs_ = frameNs;
        keptTicks_ = static_cast<double>(capturedTicks) -
                     static_cast<double>(keptFrames_ - frames) * frameNs;
    }
    const int64_t blockAt = keptFrames_ - frames;
    const Gains old = gains_;
    int64_t at = frames;  // where in the block the new gains start
    if (waiting_) {
        bool found = true;
        int64_t place = -1;  // where the step was found, frames after the change
        const bool muted = std::all_of(gains_.begin(), gains_.begin() + channels_,
                                       [](float g) { return g == 0.0f; });
        if (muted || (!heardSinceChange_ && silent(samples, std::min(frames, kSilentFrames)))) {
            // Silence takes any gain the same: a muted sink's, or nothing played since the
            // change (the sound that comes next is at the new volume).
            at = 0;
        } else if (const int64_t step = findStep(keptFrames_); step >= 0) {
            at = std::max<int64_t>(step - blockAt, 0);
            place = step - changeAt_;
        } else if (const int64_t end = searchEnd(); sinceChange_ + frames >= end) {
            at = std::max<int64_t>(end - sinceChange_, 0);
            found = false;
        }
        if (at < frames) {
            takeOn(place >= 0 ? place : sinceChange_ + at, found);
        } else {
            sinceChange_ += frames;
            heardSinceChange_ = heardSinceChange_ || !silent(samples, frames);
        }
    }
    for (uint32_t f = 0; f < frames; ++f) {
        const Gains& g = f < at ? old : gains_;
        float* frame = samples + static_cast<size_t>(f) * channels_;
        for (uint32_t c = 0; c < channels_; ++c) frame[c] *= g[c];
    }
}

bool PulseTapGain::silent(const float* samples, uint32_t frames) const {
    return std::all_of(samples, samples + static_cast<size_t>(frames) * channels_,
                       [](float x) { return std::fabs(x) <= kSilence; });
}

int64_t PulseTapGain::searchEnd() const {
    if (learntTicks_ == 0 || !(frameNs_ > 0)) return searchFrames_;
    // The first frame captured that long after the server told of the change.
    const double certain = static_cast<double>(learntTicks_) + kCertainAfterSec * 1e9;
    const auto index = static_cast<int64_t>(std::ceil((certain - keptTicks_) / frameNs_ - 1e-3));
    return std::clamp<int64_t>(index - changeAt_, 0, searchFrames_);
}

int64_t PulseTapGain::searchFrom() const {
    return std::max<int64_t>(changeAt_ - lookBackFrames_, kOrder);
}

void PulseTapGain::keep(const float* samples, uint32_t frames) {
    const int64_t capacity = static_cast<int64_t>(kept_.size() / channels_);
    const int64_t n = std::min<int64_t>(frames, capacity);
    samples += static_cast<size_t>(frames - n) * channels_;
    if (keptFrames_ + n > capacity) {
        // Only what a search can still reach stays: the look-back, and while a change waits
        // everything since it.
        const int64_t reach = waiting_ ? keptFrames_ - searchFrom() : lookBackFrames_;
        const int64_t stay = std::min(keptFrames_, reach + kOrder);
        const int64_t drop = keptFrames_ - std::min(stay, capacity - n);
        std::copy(kept_.begin() + drop * channels_, kept_.begin() + keptFrames_ * channels_,
                  kept_.begin());
        keptFrames_ -= drop;
        keptTicks_ += static_cast<double>(drop) * frameNs_;
        changeAt_ -= drop;
        bestAt_ -= drop;
        searchedTo_ = std::max<int64_t>(searchedTo_ - drop, 0);
    }
    std::copy(samples, samples + n * channels_, kept_.begin() + keptFrames_ * channels_);
    keptFrames_ += n;
}

std::array<double, PulseTapGain::kOrder + 1> PulseTapGain::predictor(int64_t from,
                                                                     int64_t to) const {
    // Levinson-Durbin over the frames' autocorrelation, every channel counted together; a
    // touch of white noise keeps it stable on silence and pure tones.
    // Products of frames inside [from, to) only: such sums always make a stable predictor.
    std::array<double, kOrder + 1> r{};
    for (int64_t n = from; n < to; ++n) {
        for (uint32_t c = 0; c < channels_; ++c) {
            const double x = raw(n, c);
            for (int32_t lag = 0; lag <= kOrder && n - lag >= from; ++lag) {
                r[lag] += x * raw(n - lag, c);
            }
        }
    }
    std::array<double, kOrder + 1> a{};
    a[0] = 1.0;
    double error = r[0] * (1.0 + 1e-9) + 1e-20;
    for (int32_t i = 1; i <= kOrder; ++i) {
        double acc = r[i];
        for (int32_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
        const double k = -acc / error;
        std::array<double, kOrder + 1> next = a;
        for (int32_t j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
        next[i] = k;
        a = next;
        error *= 1.0 - k * k;
        if (!(error > 0.0)) break;
    }
    return a;  // prediction of x[n]: -sum a[j] x[n - j]
}

double PulseTapGain::turnGain(int64_t n, int64_t to) const {
    // How far the frames n…n+kOrder lie from what the frames before each predict, with the old
    // gains kept, less the same with the new ones from n on.
    double stay = 0.0, turn = 0.0;
    const int64_t last = std::min<int64_t>(n + kOrder, to - 1);
    for (uint32_t c = 0; c < channels_; ++c) {
        const double g0 = gains_[c], g1 = next_[c];
        for (int64_t m = n; m <= last; ++m) {
            double p = 0.0, fresh = 0.0;  // fresh: the part made from frames n…m-1
            for (int32_t j = 1; j <= kOrder; ++j) {
                const double term = a_[j] * raw(m - j, c);
                p -= term;
                if (m - j >= n) fresh -= term;
            }
            const double x = raw(m, c);
            stay += std::fabs(g0 * (x - p));
            turn += std::fabs(g1 * x - g0 * p - (g1 - g0) * fresh);
        }
    }
    return stay - turn;
}

double PulseTapGain::stayDistance(int64_t n) const {
    double stay = 0.0;
    for (uint32_t c = 0; c < channels_; ++c) {
        double p = 0.0;
        for (int32_t j = 1; j <= kOrder; ++j) p -= a_[j] * raw(n - j, c);
        stay += std::fabs(gains_[c] * (raw(n, c) - p));
    }
    return stay;
}

int64_t PulseTapGain::findStep(int64_t to) {
    // Before the step turning breaks the sound, after it nothing changes any more: only at the
    // step does turning mend a break that staying makes. Frames whose look-ahead is complete are
    // weighed once; the last few again with each block.
    int64_t n = std::max(searchedTo_, searchFrom());
    for (; n + kOrder < to; ++n) {
        distance_ += stayDistance(n);
        counted_ += 1;
        const double gain = turnGain(n, to);
        if (gain > best_) {
            best_ = gain;
            bestAt_ = n;
        }
    }
    searchedTo_ = n;
    double best = best_;
    int64_t bestAt = bestAt_;
    for (; n < to; ++n) {
        const double gain = turnGain(n, to);
        if (gain > best) {
            best = gain;
            bestAt = n;
        }
    }
    // A frame's usual distance from its prediction.
    const double usual = counted_ > 0 ? distance_ / counted_ : 0.0;
    return counted_ > 0 && best > kQuiet && best > kStepOverUsual * usual ? bestAt : -1;
}

void PulseTapGain::takeOn(int64_t at, bool found) {
    gains_ = next_;
    waiting_ = false;
    lastChangeFrames_ = at;
    lastChangeFound_ = found;
    sinceChange_ = 0;
}

}  // namespace ondrel
