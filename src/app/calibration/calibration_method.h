#pragma once
// The four ways of measuring an output's delay, and where a calibration stands. Plain values;
// any thread (the texts are looked up in the application's language).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/model_types.h"

namespace ondrel {

enum class CalibrationMethod { reported, microphone, tapping, narrowing };

const std::array<CalibrationMethod, 4>& allCalibrationMethods();
const char* rawValue(CalibrationMethod method);
// Exact raw values only.
std::optional<CalibrationMethod> calibrationMethod(std::string_view raw);
std::string title(CalibrationMethod method);
std::string cost(CalibrationMethod method);
std::string blurb(CalibrationMethod method);
// Under which source apply() stores the method's result.
LatencySource storedSource(CalibrationMethod method);

struct CalibrationPhase {
    enum class Kind { done, failed, choosing, measuringReference, measuringOutput, comparing };
    Kind kind = Kind::choosing;
    double ms = 0;     // done: the latency apply() would store
    std::string text;  // failed: a finished sentence for the person

    static CalibrationPhase done(double ms) { return {Kind::done, ms, {}}; }
    static CalibrationPhase failed(std::string text) { return {Kind::failed, 0, std::move(text)}; }
    static CalibrationPhase of(Kind kind) { return {kind, 0, {}}; }
    bool is(Kind k) const { return kind == k; }
    bool isMeasuring() const {
        return kind == Kind::measuringReference || kind == Kind::measuringOutput;
    }
    bool operator==(const CalibrationPhase& other) const {
        if (kind != other.kind) return false;
        if (kind == Kind::done) return ms == other.ms;
        if (kind == Kind::failed) return text == other.text;
        return true;
    }
};

}  // namespace ondrel
