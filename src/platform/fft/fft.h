#pragma once
// Real-signal FFTs for arrival detection and spectra. One plan serves one transform size
// and owns its aligned work buffers, so running a plan never allocates.
// A plan is used by one thread at a time; different plans may run on different threads.

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace ondrel {

class Fft {
  public:
    // Makes a plan for `size` real samples; size must be even, at least 2 and fit an int.
    // Throws std::invalid_argument for other sizes and std::runtime_error when the
    // library cannot plan it.
    explicit Fft(std::size_t size);
    ~Fft();
    Fft(Fft&&) noexcept;
    Fft& operator=(Fft&&) noexcept;
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    std::size_t size() const { return size_; }
    // Bins of the half spectrum: DC, 1 … size/2 − 1, Nyquist.
    std::size_t bins() const { return size_ / 2 + 1; }

    // Plain unscaled transform: X[k] = Σ x[n]·e^(−2πikn/N), k = 0 … size/2.
    // `in` holds size() samples (a shorter span is padded with zeros); `out` holds bins().
    void forward(std::span<const float> in, std::span<std::complex<float>> out);

    // Unscaled inverse of a half spectrum: the result is size() times the signal whose
    // forward transform `in` is. The imaginary parts of DC and Nyquist are ignored.
    void inverse(std::span<const std::complex<float>> in, std::span<float> out);

    // |X[k]|² of the forward transform, bins() values.
    void power(std::span<const float> in, std::span<float> out);

    // The plan's own buffers, for callers that fill and read them in place: forward()
    // and inverse() copy through them, the InPlace forms skip the copies.
    std::span<float> signal();
    std::span<std::complex<float>> spectrum();
    void forwardInPlace();  // signal() → spectrum()
    void inverseInPlace();  // spectrum() → signal(); spectrum() is overwritten

  private:
    struct Plan;
    std::size_t size_ = 0;
    std::unique_ptr<Plan> plan_;
};

}  // namespace ondrel
