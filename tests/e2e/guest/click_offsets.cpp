#include "click_offsets.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ondrel::testkit {

std::vector<float> clickTrain(uint32_t rateHz, uint32_t channels, int clicks, double periodSec,
                              double leadSec) {
    const auto lead = static_cast<size_t>(leadSec * rateHz);
    const auto period = static_cast<size_t>(periodSec * rateHz);
    std::vector<float> samples((lead + period * static_cast<size_t>(clicks)) * channels, 0.0f);
    for (int k = 0; k < clicks; ++k) {
        const size_t start = lead + period * static_cast<size_t>(k);
        for (uint32_t i = 0; i < kClickFrames; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kClickFrames);
            const double value = 0.6 * window * std::sin(2 * M_PI * 3000.0 * i / rateHz);
            for (uint32_t c = 0; c < channels; ++c) {
                samples[(start + i) * channels + c] = static_cast<float>(value);
            }
        }
    }
    return samples;
}

std::vector<size_t> clickOnsets(const std::vector<float>& interleaved, uint32_t channels,
                                uint32_t channel, double rateHz, float threshold, double quietSec) {
    std::vector<size_t> onsets;
    const size_t frames = interleaved.size() / channels;
    const auto quiet = static_cast<size_t>(quietSec * rateHz);
    size_t lastLoud = 0;
    bool heardAny = false;
    for (size_t f = 0; f < frames; ++f) {
        if (std::fabs(interleaved[f * channels + channel]) <= threshold) continue;
        if (!heardAny || f - lastLoud >= quiet) onsets.push_back(f);
        heardAny = true;
        lastLoud = f;
    }
    return onsets;
}

std::optional<double> clickLag(const std::vector<float>& interleaved, uint32_t channels,
                               uint32_t reference, uint32_t other, size_t at, long guess,
                               long span) {
    const long frames = static_cast<long>(interleaved.size() / channels);
    // The reference click with a little of what comes before its onset.
    const long from = static_cast<long>(at) - static_cast<long>(kClickFrames) / 2;
    const long to = static_cast<long>(at) + 2 * static_cast<long>(kClickFrames);
    auto correlation = [&](long lag) {
        double sum = 0;
        for (long f = from; f < to; ++f) {
            const long g = f + lag;
            if (f < 0 || f >= frames || g < 0 || g >= frames) continue;
            sum += static_cast<double>(interleaved[f * channels + reference]) *
                   interleaved[g * channels + other];
        }
        return sum;
    };
    std::vector<double> values;
    for (long lag = guess - span; lag <= guess + span; ++lag) values.push_back(correlation(lag));
    const auto best = std::max_element(values.begin(), values.end());
    const long index = best - values.begin();
    if (index == 0 || index + 1 == static_cast<long>(values.size()) || *best <= 0) {
        return std::nullopt;
    }
    const double left = values[index - 1], middle = *best, right = values[index + 1];
    const double bend = left - 2 * middle + right;
    const double shift = bend < 0 ? 0.5 * (left - right) / bend : 0.0;
    return static_cast<double>(guess - span + index) + shift;
}

double medianSlopeUsPerSec(const std::vector<double>& atSec, const std::vector<double>& valuesMs,
                           double apartSec, double stepMs) {
    std::vector<double> slopes;
    for (size_t i = 0; i < atSec.size(); ++i) {
        for (size_t j = i + 1; j < atSec.size(); ++j) {
            if (std::fabs(valuesMs[j] - valuesMs[j - 1]) >= stepMs) break;
            const double apart = atSec[j] - atSec[i];
            if (apart >= apartSec) {
                slopes.push_back((valuesMs[j] - valuesMs[i]) * 1000 / apart);
                break;
            }
        }
    }
    if (slopes.empty()) return std::nan("");
    const auto middle = slopes.begin() + static_cast<long>(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    return *middle;
}

ClickOffsets measureClickOffsets(const std::vector<float>& interleaved, uint32_t channels,
                                 uint32_t reference, uint32_t other, double rateHz,
                                 double expectedSec, double windowSec) {
    ClickOffsets result;
    const std::vector<size_t> heard = clickOnsets(interleaved, channels, reference, rateHz);
    const std::vector<size_t> candidates = clickOnsets(interleaved, channels, other, rateHz);
    const auto window = static_cast<long>(windowSec * rateHz);
    const auto expected = static_cast<long>(expectedSec * rateHz);
    result.referenceClicks = heard.size();
    for (size_t at : heard) {
        long nearest = 0;
        bool found = false;
        for (size_t candidate : candidates) {
            const long distance = static_cast<long>(candidate) - static_cast<long>(at);
            const long miss = std::labs(distance - expected);
            if (miss <= window && (!found || miss < std::labs(nearest - expected))) {
                nearest = distance;
                found = true;
            }
        }
        const std::optional<double> lag =
            found ? clickLag(interleaved, channels, reference, other, at, nearest,
                             static_cast<long>(kClickFrames) / 2)
                  : std::nullopt;
        if (!lag) {
            result.lostAt.push_back(result.offsetsMs.size() + result.lost);
            ++result.lost;
            continue;
        }
        result.offsetsMs.push_back(*lag * 1000.0 / rateHz);
        result.atSec.push_back(static_cast<double>(at) / rateHz);
    }
    if (result.offsetsMs.empty()) return result;

    std::vector<double> sorted = result.offsetsMs;
    std::sort(sorted.begin(), sorted.end());
    result.medianMs = sorted[sorted.size() / 2];
    std::vector<double> distances;
    for (double offset : sorted) distances.push_back(std::fabs(offset - result.medianMs));
    std::sort(distances.begin(), distances.end());
    result.p95Ms = distances[std::min(distances.size() - 1, distances.size() * 95 / 100)];
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
    double variance = 0;
    for (double offset : sorted) variance += (offset - mean) * (offset - mean);
    result.jitterMs = std::sqrt(variance / sorted.size());
    for (size_t i = 1; i < result.offsetsMs.size(); ++i) {
        result.largestStepMs = std::max(result.largestStepMs,
                                        std::fabs(result.offsetsMs[i] - result.offsetsMs[i - 1]));
    }
    result.driftUsPerSec = medianSlopeUsPerSec(result.atSec, result.offsetsMs, 2.0, 1.0);
    return result;
}

}  // namespace ondrel::testkit
