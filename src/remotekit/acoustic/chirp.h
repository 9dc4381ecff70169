#pragma once
// The test sound: an exponential sine sweep with linear fades at both ends. It keeps the
// recipe it was made from, so the same sweep can be made again at a microphone's rate.
// A plain value, any thread.

#include <vector>

namespace ondrel {

class Chirp {
  public:
    // Rate in Hz, duration and fade in seconds, start and end frequencies in Hz.
    Chirp(double sampleRate, double duration, double from, double to, double fade);

    // The mono sound, values within −1 to 1.
    const std::vector<float>& samples() const { return samples_; }
    double sampleRate() const { return sampleRate_; }

    // The same sweep made at another rate (itself when the rate is the same).
    Chirp atRate(double sampleRate) const;

  private:
    std::vector<float> samples_;
    double sampleRate_;
    double duration_;
    double from_;
    double to_;
    double fade_;
};

}  // namespace ondrel
