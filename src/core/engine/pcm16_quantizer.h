#pragma once
// Float samples to 16-bit samples with triangular (TPDF) dither of ±1 step, for the network
// pumps. A value type: each pump owns one and calls it on its own thread; no allocation,
// no locks.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ondrel {

class PCM16Quantizer {
  public:
    // A seed of 0 would stall the generator; it behaves like 1.
    explicit PCM16Quantizer(uint64_t seed) : state_(seed <= 1 ? 1 : seed) {}

    // 1.0 maps to 32,767 and -1.0 to -32,767 (±1 from the dither); beyond full scale the
    // result is limited, never wrapped. Silence (0 of either sign), infinities and NaN give
    // 0 without moving the generator.
    int16_t sample(float x);

    // Converts `count` samples into the first entries of `into`. Writes no more than `into`
    // holds; count 0 leaves it untouched.
    void convert(const float* samples, size_t count, std::span<int16_t> into);

    uint64_t state() const { return state_; }

  private:
    // xorshift64*: one step of the state, and a 24-bit uniform value in [0, 1) from it.
    void step() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
    }
    double uniform() const {
        return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 40) * 0x1p-24;
    }

    uint64_t state_;
};

}  // namespace ondrel
