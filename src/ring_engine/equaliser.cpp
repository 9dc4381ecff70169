// Six-band equalisers of the readers: the biquad formulas, the magnitude response the editor draws,
// the once-per-render update that turns published band settings into ramped coefficients, and the
// per-frame filter pass. Settings cross from the main thread under per-band sequence counters.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "ring_engine/equaliser_apply.h"
#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

constexpr double kNeutralFrequencyHz = 1000.0;
constexpr double kNeutralQ = 0.707;
constexpr float kPreampFloor = 0.06309573444801933f;  // -24 dB

enum Kind : int32_t { kOff, kPeak, kLowShelf, kHighShelf, kLowPass, kHighPass, kNotch, kBandPass };

// A NaN setting would turn a filter's state into NaN for good; it counts as the neutral value.
double orNeutral(double v, double neutral) {
    return std::isnan(v) ? neutral : v;
}

void setIdentity(double* c) {
    c[0] = 1.0;
    c[1] = c[2] = c[3] = c[4] = 0.0;
}

bool isIdentity(const double* c) {
    return c[0] == 1.0 && c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0 && c[4] == 0.0;
}

bool validSlot(const re_engine* eng, int32_t slot) {
    return eng && slot >= 0 && slot < kReSlots;
}

void writeBand(re_eq_param& p, int32_t kind, double frequencyHz, double gainDb, double q) {
    const uint32_t s = p.seq.load(std::memory_order_relaxed);
    p.seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    p.kind.store(static_cast<uint32_t>(kind), std::memory_order_relaxed);
    p.frequency.store(orNeutral(frequencyHz, kNeutralFrequencyHz), std::memory_order_relaxed);
    p.gain_db.store(orNeutral(gainDb, 0.0), std::memory_order_relaxed);
    p.q.store(orNeutral(q, kNeutralQ), std::memory_order_relaxed);
    p.seq.store(s + 2, std::memory_order_seq_cst);
}

float preampGain(double db) {
    if (std::isnan(db)) return 1.0f;
    if (db < -24.0) return kPreampFloor;
    return static_cast<float>(std::pow(10.0, std::min(db, 24.0) / 20.0));
}

}  // namespace

void re_eq_coefficients(int32_t kind, double* b0, double* b1, double* b2, double* a1, double* a2,
                        double sampleRate, double frequencyHz, double gainDb, double q) {
    double c[5];
    setIdentity(c);
    const double rate = sampleRate > 0.0 ? sampleRate : kReEngineRate;
    const double f = std::clamp(orNeutral(frequencyHz, kNeutralFrequencyHz), 20.0, 0.45 * rate);
    const double qq = std::clamp(orNeutral(q, kNeutralQ), 0.1, 18.0);
    const double g = std::clamp(orNeutral(gainDb, 0.0), -24.0, 24.0);
    const bool gainKind = kind == kPeak || kind == kLowShelf || kind == kHighShelf;
    if (kind >= kPeak && kind <= kBandPass && !(gainKind && g == 0.0)) {
        const double A = std::pow(10.0, g / 40.0);
        const double w0 = 2.0 * std::numbers::pi * f / rate;
        const double cs = std::cos(w0);
        const double alpha = std::sin(w0) / (2.0 * qq);
        const double shelf = 2.0 * std::sqrt(A) * alpha;
        double n0 = 1, n1 = 0, n2 = 0, d0 = 1, d1 = 0, d2 = 0;
        switch (kind) {
            case kPeak:
                n0 = 1 + alpha * A, n1 = -2 * cs, n2 = 1 - alpha * A;
                d0 = 1 + alpha / A, d1 = -2 * cs, d2 = 1 - alpha / A;
                break;
            case kLowShelf:
                n0 = A * ((A + 1) - (A - 1) * cs + shelf);
                n1 = 2 * A * ((A - 1) - (A + 1) * cs);
                n2 = A * ((A + 1) - (A - 1) * cs - shelf);
                d0 = (A + 1) + (A - 1) * cs + shelf;
                d1 = -2 * ((A - 1) + (A + 1) * cs);
                d2 = (A + 1) + (A - 1) * cs - shelf;
                break;
            case kHighShelf:
                n0 = A * ((A + 1) + (A - 1) * cs + shelf);
                n1 = -2 * A * ((A - 1) + (A + 1) * cs);
                n2 = A * ((A + 1) + (A - 1) * cs - shelf);
                d0 = (A + 1) - (A - 1) * cs + shelf;
                d1 = 2 * ((A - 1) - (A + 1) * cs);
                d2 = (A + 1) - (A - 1) * cs - shelf;
                break;
            case kLowPass:
                n0 = (1 - cs) / 2, n1 = 1 - cs, n2 = (1 - cs) / 2;
                d0 = 1 + alpha, d1 = -2 * cs, d2 = 1 - alpha;
                break;
            case kHighPass:
                n0 = (1 + cs) / 2, n1 = -(1 + cs), n2 = (1 + cs) / 2;
                d0 = 1 + alpha, d1 = -2 * cs, d2 = 1 - alpha;
                break;
            case kNotch:
                n0 = 1, n1 = -2 * cs, n2 = 1;
                d0 = 1 + alpha, d1 = -2 * cs, d2 = 1 - alpha;
                break;
            case kBandPass:
                n0 = alpha, n1 = 0, n2 = -alpha;
                d0 = 1 + alpha, d1 = -2 * cs, d2 = 1 - alpha;
                break;
            default:
                break;
        }
        if (d0 != 0.0) {
            c[0] = n0 / d0, c[1] = n1 / d0, c[2] = n2 / d0, c[3] = d1 / d0, c[4] = d2 / d0;
        }
    }
    *b0 = c[0], *b1 = c[1], *b2 = c[2], *a1 = c[3], *a2 = c[4];
}

double re_eq_band_magnitude_db(int32_t kind, double sampleRate, double frequencyHz, double gainDb,
                               double q, double atHz) {
    const double rate = sampleRate > 0.0 ? sampleRate : kReEngineRate;
    double b0, b1, b2, a1, a2;
    re_eq_coefficients(kind, &b0, &b1, &b2, &a1, &a2, rate, frequencyHz, gainDb, q);
    const double at = std::isnan(atHz) ? 0.0 : std::clamp(atHz, 0.0, rate / 2.0);
    const double w = 2.0 * std::numbers::pi * at / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    const double num = std::norm(b0 + b1 * z1 + b2 * z2);
    const double den = std::norm(1.0 + a1 * z1 + a2 * z2);
    if (!(den > 0.0)) return 0.0;
    return 10.0 * std::log10(std::max(num / den, 1e-12));
}

void re_eq_init(re_eq* eq) {
    for (re_eq_param& p : eq->bands) {
        p.seq.store(0, std::memory_order_relaxed);
        p.kind.store(kOff, std::memory_order_relaxed);
        p.frequency.store(kNeutralFrequencyHz, std::memory_order_relaxed);
        p.gain_db.store(0.0, std::memory_order_relaxed);
        p.q.store(kNeutralQ, std::memory_order_relaxed);
    }
    eq->enabled.store(0, std::memory_order_relaxed);
    eq->preamp.store(1.0f, std::memory_order_relaxed);
    eq->clipped.store(0, std::memory_order_relaxed);
    for (re_biquad& f : eq->filters) {
        f = re_biquad{};
        setIdentity(f.from);
        setIdentity(f.to);
        f.seen_rate = kReEngineRate;
    }
    eq->preamp_now = eq->preamp_to = eq->preamp_from = 1.0f;
    eq->preamp_ramp = 0;
    eq->active = 0;
}

void re_eq_clear_state(re_eq* eq) {
    for (re_biquad& f : eq->filters) {
        f.z1[0] = f.z1[1] = f.z2[0] = f.z2[1] = 0.0;
        std::copy(f.to, f.to + 5, f.from);
        f.ramp = 0;
    }
}

void re_eq_update(re_eq* eq, double rate) {
    const uint8_t enabled = eq->enabled.load(std::memory_order_relaxed);
    bool anyActive = false;
    for (int32_t b = 0; b < kReBands; ++b) {
        re_eq_param& p = eq->bands[b];
        re_biquad& f = eq->filters[b];
        const uint32_t s = p.seq.load(std::memory_order_acquire);
        const bool even = (s & 1u) == 0;
        bool work;
        if (s == f.seen_seq && std::fabs(rate - f.seen_rate) <= 0.5) {
            work = even && enabled != f.seen_enabled;
        } else {
            work = even;  // an odd count is a write in progress: next render
        }
        if (work) {
            const uint32_t kind = p.kind.load(std::memory_order_relaxed);
            const double freq = p.frequency.load(std::memory_order_relaxed);
            const double gain = p.gain_db.load(std::memory_order_relaxed);
            const double q = p.q.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (p.seq.load(std::memory_order_relaxed) == s) {
                double c[5];
                const int32_t inForce = enabled ? static_cast<int32_t>(std::min(kind, 8u)) : kOff;
                re_eq_coefficients(inForce, &c[0], &c[1], &c[2], &c[3], &c[4], rate, freq, gain, q);
                double current[5];
                const double v = 1.0 - static_cast<double>(f.ramp) / kReEqRampFrames;
                for (int i = 0; i < 5; ++i) {
                    current[i] = f.ramp == 0 ? f.to[i] : f.from[i] + (f.to[i] - f.from[i]) * v;
                }
                if (!std::equal(c, c + 5, current)) {
                    std::copy(current, current + 5, f.from);
                    std::copy(c, c + 5, f.to);
                    f.ramp = kReEqRampFrames;
                }
                f.seen_seq = s;
                f.seen_rate = rate;
                f.seen_enabled = enabled;
            }
        }
        f.active = f.ramp > 0 || !isIdentity(f.to);
        if (!f.active) f.z1[0] = f.z1[1] = f.z2[0] = f.z2[1] = 0.0;
        anyActive = anyActive || f.active;
    }
    const float wanted = enabled ? eq->preamp.load(std::memory_order_relaxed) : 1.0f;
    bool preampActive;
    if (wanted != eq->preamp_to) {
        eq->preamp_from = eq->preamp_now;
        eq->preamp_to = wanted;
        eq->preamp_ramp = kReEqRampFrames;
        preampActive = true;
    } else {
        preampActive = eq->preamp_ramp > 0 || eq->preamp_to != 1.0f || eq->preamp_now != 1.0f;
    }
    eq->active = preampActive || anyActive;
}

void re_eq_apply(re_eq* eq, float* left, float* right) {
    re_eq_apply_inline(eq, left, right);
}

// --- Setters (main thread) ------------------------------------------------------------------

void re_engine_set_eq_band(re_engine* eng, int32_t slot, int32_t band, int32_t kind,
                           double frequencyHz, double gainDb, double q) {
    if (!validSlot(eng, slot) || band < 0 || band >= kReBands) return;
    writeBand(eng->readers[slot].eq.bands[band], kind, frequencyHz, gainDb, q);
}

void re_engine_set_eq_enabled(re_engine* eng, int32_t slot, bool on) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].eq.enabled.store(on ? 1 : 0, std::memory_order_relaxed);
}

void re_engine_set_eq_preamp_db(re_engine* eng, int32_t slot, double db) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].eq.preamp.store(preampGain(db), std::memory_order_relaxed);
}

bool re_engine_take_eq_clip(re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return false;
    return eng->readers[slot].eq.clipped.exchange(0, std::memory_order_relaxed) != 0;
}

void re_engine_set_master_eq_band(re_engine* eng, int32_t band, int32_t kind, double frequencyHz,
                                  double gainDb, double q) {
    if (!eng || band < 0 || band >= kReBands) return;
    for (re_reader& rd : eng->readers)
        writeBand(rd.master_eq.bands[band], kind, frequencyHz, gainDb, q);
}

void re_engine_set_master_eq_enabled(re_engine* eng, bool on) {
    if (!eng) return;
    for (re_reader& rd : eng->readers)
        rd.master_eq.enabled.store(on ? 1 : 0, std::memory_order_relaxed);
}

void re_engine_set_master_eq_preamp_db(re_engine* eng, double db) {
    if (!eng) return;
    const float gain = preampGain(db);
    for (re_reader& rd : eng->readers) rd.master_eq.preamp.store(gain, std::memory_order_relaxed);
}

bool re_engine_take_master_eq_clip(re_engine* eng) {
    if (!eng) return false;
    bool any = false;
    for (re_reader& rd : eng->readers) {
        any = (rd.master_eq.clipped.exchange(0, std::memory_order_relaxed) != 0) || any;
    }
    return any;
}

}  // namespace ondrel
