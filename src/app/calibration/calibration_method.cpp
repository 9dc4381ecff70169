#include "app/calibration/calibration_method.h"

#include "core/system/localized_text.h"

namespace ondrel {

const std::array<CalibrationMethod, 4>& allCalibrationMethods() {
    static const std::array<CalibrationMethod, 4> all = {
        CalibrationMethod::reported, CalibrationMethod::microphone, CalibrationMethod::tapping,
        CalibrationMethod::narrowing};
    return all;
}

const char* rawValue(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return "reported";
        case CalibrationMethod::microphone:
            return "microphone";
        case CalibrationMethod::tapping:
            return "tapping";
        case CalibrationMethod::narrowing:
            return "narrowing";
    }
    return "";
}

std::optional<CalibrationMethod> calibrationMethod(std::string_view raw) {
    for (CalibrationMethod method : allCalibrationMethods()) {
        if (raw == rawValue(method)) return method;
    }
    return std::nullopt;
}

std::string title(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return tr("Ask the speaker");
        case CalibrationMethod::microphone:
            return tr("Listen");
        case CalibrationMethod::tapping:
            return tr("Tap along");
        case CalibrationMethod::narrowing:
            return tr("Better or worse");
    }
    return {};
}

std::string cost(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return tr("instant");
        case CalibrationMethod::microphone:
            return tr("about 5 seconds");
        case CalibrationMethod::tapping:
            return tr("about 40 seconds");
        case CalibrationMethod::narrowing:
            return tr("a few minutes");
    }
    return {};
}

std::string blurb(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return tr(
                "Takes the speaker's own word for it. Instant, and you do nothing at all. Roughly "
                "right rather than exact.");
        case CalibrationMethod::microphone:
            return tr(
                "Plays a short sweep from each speaker and times it with the microphone. Most "
                "accurate, and you do nothing.");
        case CalibrationMethod::tapping:
            return tr("Tap along with a click from each speaker. No microphone needed.");
        case CalibrationMethod::narrowing:
            return tr("Hear two settings and say which sounded tighter. Takes a few rounds.");
    }
    return {};
}

LatencySource storedSource(CalibrationMethod method) {
    switch (method) {
        case CalibrationMethod::reported:
            return LatencySource::reported;
        case CalibrationMethod::microphone:
            return LatencySource::heard;
        case CalibrationMethod::tapping:
            return LatencySource::tapped;
        case CalibrationMethod::narrowing:
            return LatencySource::narrowed;
    }
    return LatencySource::none;
}

}  // namespace ondrel
