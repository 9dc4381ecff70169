#include "platform/fft/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace ondrel {
namespace {

// Direct DFT in double precision, the reference for every size.
std::vector<std::complex<double>> dft(const std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = -2.0 * std::numbers::pi * double(k) * double(i) / double(n);
            sum += double(x[i]) * std::complex<double>(std::cos(a), std::sin(a));
        }
        out[k] = sum;
    }
    return out;
}

std::vector<float> testSignal(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = float(std::sin(0.37 * double(i)) + 0.25 * std::cos(2.1 * double(i) + 0.3) +
                     (i % 7 == 0 ? 0.5 : 0.0));
    return x;
}

TEST(Fft, MatchesTheDirectTransformAndInvertsAtEverySize) {
    for (std::size_t n : {2u, 6u, 64u, 2048u, 3000u}) {
        SCOPED_TRACE(n);
        Fft fft(n);
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        const auto x = testSignal(n);
        const auto want = dft(x);
        std::vector<std::complex<float>> got(fft.bins());
        fft.forward(x, got);
        double scale = 0;
        for (auto& w : want) scale = std::max(scale, std::abs(w));
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(std::abs(std::complex<double>(got[k]) - want[k]) / scale, 0.0, 1e-5) << k;

        std::vector<float> power(fft.bins());
        fft.power(x, power);
        for (std::size_t k = 0; k < power.size(); ++k)
            EXPECT_NEAR(power[k], std::norm(want[k]), 1e-4 * scale * scale) << k;

        std::vector<float> back(n);
        fft.inverse(got, back);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i] / float(n), x[i], 1e-5) << i;
    }
}

TEST(Fft, PadsAShortInputWithZeros) {
    Fft fft(16);
    std::vector<float> shortInput{1.0f, 2.0f, 3.0f};
    std::vector<float> padded{1.0f, 2.0f, 3.0f};
    padded.resize(16, 0.0f);
    std::vector<std::complex<float>> a(fft.bins()), b(fft.bins());
    fft.forward(padded, b);
    // Leave garbage in the plan's buffer first: padding must not reuse it.
    std::fill(fft.signal().begin(), fft.signal().end(), 9.0f);
    fft.forward(shortInput, a);
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k], b[k]);
}

TEST(Fft, RefusesOddAndTinySizes) {
    EXPECT_THROW(Fft(0), std::invalid_argument);
    EXPECT_THROW(Fft(1), std::invalid_argument);
    EXPECT_THROW(Fft(2049), std::invalid_argument);
}

}  // namespace
}  // namespace ondrel
