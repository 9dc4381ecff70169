#include "app/palette/choice_texts.h"

#include "core/system/localized_text.h"

namespace ondrel::ChoiceTexts {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

QString name(Appearance appearance) {
    switch (appearance) {
        case Appearance::autoMode:
            return q(tr("Auto"));
        case Appearance::light:
            return q(tr("Light"));
        case Appearance::dark:
            return q(tr("Dark"));
    }
    return {};
}

QString tooltip(Appearance appearance) {
    switch (appearance) {
        case Appearance::autoMode:
            return q(tr("Follow the system appearance"));
        case Appearance::light:
            return q(tr("Bone — the light appearance"));
        case Appearance::dark:
            return q(tr("Onyx — the dark appearance"));
    }
    return {};
}

QString name(VisualiserStyle style) {
    switch (style) {
        case VisualiserStyle::sheets:
            return q(tr("Sheets"));
        case VisualiserStyle::spectrum:
            return q(tr("Spectrum"));
        case VisualiserStyle::radial:
            return q(tr("Radial"));
        case VisualiserStyle::scope:
            return q(tr("Scope"));
        case VisualiserStyle::spectrogram:
            return q(tr("Spectrogram"));
        case VisualiserStyle::particles:
            return q(tr("Particles"));
        case VisualiserStyle::dolphins:
            return q(tr("Dolphins"));
    }
    return {};
}

QString tooltip(VisualiserStyle style) {
    switch (style) {
        case VisualiserStyle::sheets:
            return q(tr("Each output's trace, pushed back by its delay"));
        case VisualiserStyle::spectrum:
            return q(tr("Frequency bars, low on the left, with peak caps"));
        case VisualiserStyle::radial:
            return q(tr("The spectrum wrapped round a ring that beats with the bass"));
        case VisualiserStyle::scope:
            return q(tr("The waveform itself, as an oscilloscope draws it"));
        case VisualiserStyle::spectrogram:
            return q(tr("Frequency over time, as a scrolling heat map"));
        case VisualiserStyle::particles:
            return q(tr("Sparks thrown up by the beat, coloured by pitch"));
        case VisualiserStyle::dolphins:
            return q(
                tr("Dolphins swimming in depth on a dot matrix, as a Pioneer head unit drew "
                   "them, faster on the beat"));
    }
    return {};
}

QString name(PlaybackMode mode) {
    return mode == PlaybackMode::together ? q(tr("Together")) : q(tr("Instant"));
}

QString meaning(PlaybackMode mode) {
    return mode == PlaybackMode::together ? q(tr("Every speaker waits for the slowest"))
                                          : q(tr("The fastest speakers play at once"));
}

}  // namespace ondrel::ChoiceTexts
