#include "app/model/model_types.h"

#include <atomic>

#include "core/system/localized_text.h"

namespace ondrel {

const char* rawValue(MixerTab tab) {
    return tab == MixerTab::outputs ? "outputs" : "apps";
}

std::optional<MixerTab> mixerTabFromRawValue(std::string_view raw) {
    if (raw == "outputs") return MixerTab::outputs;
    if (raw == "apps") return MixerTab::apps;
    return std::nullopt;
}

std::string title(MixerTab tab) {
    return tr(tab == MixerTab::outputs ? "Outputs" : "Apps");
}

const std::array<LatencySource, 5>& allLatencySources() {
    static const std::array<LatencySource, 5> all{LatencySource::none, LatencySource::reported,
                                                  LatencySource::tapped, LatencySource::narrowed,
                                                  LatencySource::heard};
    return all;
}

const char* rawValue(LatencySource source) {
    switch (source) {
        case LatencySource::none:
            return "none";
        case LatencySource::reported:
            return "reported";
        case LatencySource::tapped:
            return "tapped";
        case LatencySource::narrowed:
            return "narrowed";
        case LatencySource::heard:
            return "heard";
    }
    return "none";
}

std::optional<LatencySource> latencySourceFromRawValue(std::string_view raw) {
    for (LatencySource source : allLatencySources()) {
        if (raw == rawValue(source)) return source;
    }
    return std::nullopt;
}

std::string label(LatencySource source) {
    constexpr std::string_view comment = "How a row's delay was found, after the ms figure";
    switch (source) {
        case LatencySource::none:
            return {};
        case LatencySource::reported:
            return tr("reported", comment);
        case LatencySource::tapped:
            return tr("tapped", comment);
        case LatencySource::narrowed:
            return tr("tuned", comment);
        case LatencySource::heard:
            return tr("measured", comment);
    }
    return {};
}

bool measuredByPerson(LatencySource source) {
    return source == LatencySource::tapped || source == LatencySource::narrowed ||
           source == LatencySource::heard;
}

RowID RowID::make() {
    static std::atomic<uint64_t> next{1};
    return RowID{next.fetch_add(1)};
}

std::optional<Notice::Tone> Notice::toneFromRawValue(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Tone>(raw);
}

}  // namespace ondrel
