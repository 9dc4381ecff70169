#include "platform/fft/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace ondrel {

namespace {
// FFTW's planner keeps global state: plans are made and destroyed under one lock.
// Executing a finished plan needs no lock.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

struct Fft::Plan {
    float* signal = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    ~Plan() {
        std::lock_guard lock(plannerMutex());
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
        fftwf_free(signal);
        fftwf_free(spectrum);
    }
};

Fft::Fft(std::size_t size) : size_(size) {
    if (size < 2 || size % 2 != 0) throw std::invalid_argument("fft size must be even and >= 2");
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::invalid_argument("fft size too large");
    plan_ = std::make_unique<Plan>();
    const int n = static_cast<int>(size);
    {
        std::lock_guard lock(plannerMutex());
        plan_->signal = fftwf_alloc_real(size);
        plan_->spectrum = fftwf_alloc_complex(bins());
        if (plan_->signal && plan_->spectrum) {
            // Estimated plans: planning by measurement costs far more than it saves for
            // transforms made once per measurement.
            plan_->forward =
                fftwf_plan_dft_r2c_1d(n, plan_->signal, plan_->spectrum, FFTW_ESTIMATE);
            plan_->inverse =
                fftwf_plan_dft_c2r_1d(n, plan_->spectrum, plan_->signal, FFTW_ESTIMATE);
        }
    }
    if (!plan_->forward || !plan_->inverse) throw std::runtime_error("fft plan failed");
    std::fill_n(plan_->signal, size_, 0.0f);
    std::fill_n(reinterpret_cast<float*>(plan_->spectrum), 2 * bins(), 0.0f);
}

Fft::~Fft() = default;
Fft::Fft(Fft&&) noexcept = default;
Fft& Fft::operator=(Fft&&) noexcept = default;

std::span<float> Fft::signal() {
    return {plan_->signal, size_};
}

std::span<std::complex<float>> Fft::spectrum() {
    // fftwf_complex is layout-compatible with std::complex<float> (both float[2]).
    return {reinterpret_cast<std::complex<float>*>(plan_->spectrum), bins()};
}

void Fft::forwardInPlace() {
    fftwf_execute(plan_->forward);
}

void Fft::inverseInPlace() {
    fftwf_execute(plan_->inverse);
}

void Fft::forward(std::span<const float> in, std::span<std::complex<float>> out) {
    const std::size_t n = std::min(in.size(), size_);
    std::copy_n(in.data(), n, plan_->signal);
    std::fill(plan_->signal + n, plan_->signal + size_, 0.0f);
    forwardInPlace();
    auto s = spectrum();
    std::copy_n(s.data(), std::min(out.size(), s.size()), out.data());
}

void Fft::inverse(std::span<const std::complex<float>> in, std::span<float> out) {
    auto s = spectrum();
    const std::size_t n = std::min(in.size(), s.size());
    std::copy_n(in.data(), n, s.data());
    std::fill(s.begin() + n, s.end(), std::complex<float>{});
    inverseInPlace();
    std::copy_n(plan_->signal, std::min(out.size(), size_), out.data());
}

void Fft::power(std::span<const float> in, std::span<float> out) {
    const std::size_t n = std::min(in.size(), size_);
    std::copy_n(in.data(), n, plan_->signal);
    std::fill(plan_->signal + n, plan_->signal + size_, 0.0f);
    forwardInPlace();
    auto s = spectrum();
    const std::size_t m = std::min(out.size(), s.size());
    for (std::size_t k = 0; k < m; ++k) out[k] = std::norm(s[k]);
}

}  // namespace ondrel
