// Kaiser-windowed sinc kernels for the readers' resampler, built on demand on the main thread and
// kept, shared by every engine, for the life of the process.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

// The one lock of the ring engine; taken only by main-thread operations.
std::mutex re_kernels_lock;
re_kernel* re_kernels[kReMaxKernels];
double re_kernel_bases[kReMaxKernels];
int32_t re_kernel_count = 0;

namespace {

constexpr double kKaiserBeta = 9.0;

double besselI0(double y) {
    double sum = 1.0;
    double term = 1.0;
    const double half = y / 2.0;
    for (int k = 1; k <= 63; ++k) {
        const double f = half / k;
        term *= f * f;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

double cacheKey(double ratio) {
    return ratio > 1.000001 ? ratio : 1.0;
}  // NaN too → 1.0

}  // namespace

re_kernel* re_kernel_build(double ratio) {
    int32_t half = 32;
    double cutoffHz = 24000.0;
    if (ratio > 1.000001) {
        half = static_cast<int32_t>(std::ceil(64.0 * ratio));
        // Lowers the cutoff by the Kaiser window's transition half-width so that the stop band
        // starts at the output's Nyquist frequency.
        cutoffHz = 24000.0 / ratio - 82.0 * 24000.0 / (28.71415685381071 * half);
    }
    const int32_t taps = 2 * half;
    const int32_t stride = (taps + 15) & ~15;
    const size_t rows = kRePhases + 1;
    const size_t header = (sizeof(re_kernel) + 63) & ~size_t{63};
    const size_t rowBytes = (rows * static_cast<size_t>(taps) * sizeof(float) + 63) & ~size_t{63};
    const size_t sumBytes = kRePhases * 2 * static_cast<size_t>(stride) * sizeof(float);
    const size_t bytes = header + rowBytes + sumBytes;
    void* block = ::operator new (bytes, std::align_val_t{64}, std::nothrow);
    if (!block) return nullptr;
    re_kernel* k = new (block) re_kernel{};
    k->half = half;
    k->taps = taps;
    k->cutoff_hz = cutoffHz;
    k->coefficients = reinterpret_cast<float*>(static_cast<char*>(block) + header);
    k->sum_stride = stride;
    k->sum_rows = reinterpret_cast<float*>(static_cast<char*>(block) + header + rowBytes);

    const double i0Beta = besselI0(kKaiserBeta);
    const double norm = 2.0 * cutoffHz / kReEngineRate;
    double* values = new (std::nothrow) double[taps];
    if (!values) {
        ::operator delete (block, std::align_val_t{64});
        return nullptr;
    }
    for (size_t p = 0; p < rows; ++p) {
        double sum = 0.0;
        for (int32_t j = 0; j < taps; ++j) {
            const double tau = (j - half + 1) - static_cast<double>(p) / kRePhases;
            const double x = tau / half;
            const double window =
                std::fabs(x) < 1.0 ? besselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) / i0Beta : 0.0;
            const double a = 2.0 * std::numbers::pi * cutoffHz / kReEngineRate * tau;
            const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(a) / a;
            values[j] = window * norm * sinc;
            sum += values[j];
        }
        float* row = k->coefficients + p * static_cast<size_t>(taps);
        for (int32_t j = 0; j < taps; ++j) row[j] = static_cast<float>(values[j] / sum);
    }
    delete[] values;
    // The same float difference the interpolation would take between two rows, taken once here.
    std::memset(k->sum_rows, 0, sumBytes);
    for (size_t p = 0; p < kRePhases; ++p) {
        const float* r0 = k->coefficients + p * static_cast<size_t>(taps);
        const float* r1 = r0 + taps;
        float* sum = k->sum_rows + p * 2 * static_cast<size_t>(stride);
        for (int32_t j = 0; j < taps; ++j) {
            const int32_t m = j & 15;
            const int32_t at = (j & ~15) + 4 * ((m & 7) >> 1) + 2 * (m >> 3) + (m & 1);
            sum[at] = r0[j];
            sum[stride + at] = r1[j] - r0[j];
        }
    }
    return k;
}

const re_kernel* re_kernel_for(double ratio) {
    const double key = cacheKey(ratio);
    std::lock_guard<std::mutex> lock(re_kernels_lock);
    for (int32_t i = 0; i < re_kernel_count; ++i) {
        if (std::fabs(re_kernel_bases[i] - key) < 1e-9) return re_kernels[i];
    }
    if (re_kernel_count < kReMaxKernels) {
        if (re_kernel* built = re_kernel_build(key)) {
            re_kernels[re_kernel_count] = built;
            re_kernel_bases[re_kernel_count] = key;
            ++re_kernel_count;
            return built;
        }
    }
    const re_kernel* nearest = nullptr;
    double best = 0.0;
    for (int32_t i = 0; i < re_kernel_count; ++i) {
        const double d = std::fabs(re_kernel_bases[i] - key);
        if (!nearest || d < best) {
            nearest = re_kernels[i];
            best = d;
        }
    }
    return nearest;
}

int32_t re_kernel_cache_count() {
    std::lock_guard<std::mutex> lock(re_kernels_lock);
    return re_kernel_count;
}

}  // namespace ondrel
