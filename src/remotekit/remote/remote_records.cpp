#include "remotekit/remote/remote_records.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ondrel {

namespace {

template <class E, size_t N>
std::optional<E> caseNamed(const std::string& text, const char* const (&names)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (text == names[i]) return static_cast<E>(i);
    }
    return std::nullopt;
}

constexpr const char* kKindNames[] = {"builtIn", "bluetooth", "airplay", "cast",
                                      "usb",     "hdmi",      "guest",   "other"};
constexpr const char* kMediaNames[] = {"play",     "pause",  "togglePlayPause", "next",
                                       "previous", "back15", "forward15"};
constexpr const char* kRoleNames[] = {"reference", "target"};

}  // namespace

const std::array<double, 64>& RemoteEQ::curveHz() {
    static const std::array<double, 64> frequencies = [] {
        std::array<double, 64> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = 20.0 * std::pow(1000.0, static_cast<double>(i) / 63.0);
        return out;
    }();
    return frequencies;
}

RemoteEQ RemoteEQ::flat() {
    RemoteEQ eq;
    eq.curve.assign(curveHz().size(), 0.0);
    return eq;
}

RowEQ::Knobs RowEQ::knobs() const {
    std::vector<int64_t> indices;
    for (size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].usesGain) indices.push_back(static_cast<int64_t>(i));
    }
    std::stable_sort(indices.begin(), indices.end(),
                     [this](int64_t a, int64_t b) { return bands[a].hz < bands[b].hz; });
    Knobs knobs;
    if (indices.empty()) return knobs;
    knobs.low = indices.front();
    if (indices.size() >= 2) knobs.high = indices.back();
    if (indices.size() >= 3) {
        double best = INFINITY;
        for (size_t k = 1; k + 1 < indices.size(); ++k) {
            const double distance = std::fabs(std::log(bands[indices[k]].hz / 1000.0));
            if (distance < best) {
                best = distance;
                knobs.mid = indices[k];
            }
        }
    }
    return knobs;
}

std::optional<double> NowPlayingState::position(double atEpoch) const {
    if (!elapsed) return std::nullopt;
    double result = *elapsed;
    if (playing) {
        const double since = atEpoch - elapsedAt.value_or(atEpoch);
        if (since >= 0) result += since;
    }
    if (duration && *duration < result) result = *duration;
    return result;
}

float LevelFrame::peak(int64_t slot) const {
    const auto it = std::find(slots.begin(), slots.end(), slot);
    if (it == slots.end()) return 0;
    const size_t position = static_cast<size_t>(it - slots.begin());
    return position < peaks.size() ? peaks[position] : 0.0f;
}

void LevelFrame::validate(const LevelFrame& frame, const WirePath& path) {
    if (frame.slots.size() != frame.peaks.size()) {
        wire_detail::fail(path.member("peaks"), std::to_string(frame.slots.size()) + " slots, " +
                                                    std::to_string(frame.peaks.size()) + " peaks");
    }
}

const char* rawValue(RowInfo::Kind kind) {
    return kKindNames[static_cast<size_t>(kind)];
}
const char* rawValue(MediaCommand command) {
    return kMediaNames[static_cast<size_t>(command)];
}
const char* rawValue(MeasureRole role) {
    return kRoleNames[static_cast<size_t>(role)];
}

RowInfo::Kind Wire<RowInfo::Kind>::read(const Json& value, const WirePath& path) {
    const std::string text = Wire<std::string>::read(value, path);
    return caseNamed<RowInfo::Kind>(text, kKindNames).value_or(RowInfo::Kind::other);
}

MediaCommand Wire<MediaCommand>::read(const Json& value, const WirePath& path) {
    const std::string text = Wire<std::string>::read(value, path);
    auto command = caseNamed<MediaCommand>(text, kMediaNames);
    if (!command) wire_detail::fail(path, "\"" + text + "\" names no playback command");
    return *command;
}

MeasureRole Wire<MeasureRole>::read(const Json& value, const WirePath& path) {
    const std::string text = Wire<std::string>::read(value, path);
    auto role = caseNamed<MeasureRole>(text, kRoleNames);
    if (!role) wire_detail::fail(path, "\"" + text + "\" names no measure role");
    return *role;
}

}  // namespace ondrel
