#include "app/views/equaliser/eq_words.h"

#include <QCoreApplication>
#include <cmath>

namespace ondrel::EQWords {

namespace {
QString text(const char* english) {
    return QCoreApplication::translate("EqualiserSheet", english);
}
}  // namespace

// Each English text is written out here, as it stands in the equaliser vocabulary, so that the
// translation tools find it.
QString kindTitle(EQKind kind) {
    switch (kind) {
        case EQKind::off:
            return text("Off");
        case EQKind::peak:
            return text("Bell");
        case EQKind::lowShelf:
            return text("Low shelf");
        case EQKind::highShelf:
            return text("High shelf");
        case EQKind::lowPass:
            return text("Low pass");
        case EQKind::highPass:
            return text("High pass");
        case EQKind::notch:
            return text("Notch");
        case EQKind::bandPass:
            return text("Band pass");
    }
    return QString::fromUtf8(title(kind));
}

QString kindDetail(EQKind kind) {
    switch (kind) {
        case EQKind::off:
            return text("This band does nothing");
        case EQKind::peak:
            return text("Lifts or cuts around one frequency");
        case EQKind::lowShelf:
            return text("Lifts or cuts everything below the corner");
        case EQKind::highShelf:
            return text("Lifts or cuts everything above the corner");
        case EQKind::lowPass:
            return text("Keeps the bottom, drops the top");
        case EQKind::highPass:
            return text("Keeps the top, drops the bottom — for a speaker with no woofer");
        case EQKind::notch:
            return text("Takes out one narrow frequency, for a hum or a whistle");
        case EQKind::bandPass:
            return text("Keeps only what is around the frequency");
    }
    return QString::fromUtf8(detail(kind));
}

QString frequencyLabel(EQKind kind) {
    return std::string_view(ondrel::frequencyLabel(kind)) == "Corner" ? text("Corner")
                                                                      : text("Centre");
}

QString presetName(const EQPreset& preset) {
    if (preset.id == "flat") return text("Flat");
    if (preset.id == "bass") return text("More bass");
    if (preset.id == "small") return text("Small speaker");
    if (preset.id == "voice") return text("Voice");
    if (preset.id == "bright") return text("Bright");
    if (preset.id == "warm") return text("Warm");
    if (preset.id == "night") return text("Late night");
    return QString::fromStdString(preset.name);
}

QString presetDetail(const EQPreset& preset) {
    if (preset.id == "flat") return text("Nothing at all");
    if (preset.id == "bass") return text("A lift under 90 Hz, and the mud above it taken out");
    if (preset.id == "small") return text("Cuts what a little speaker cannot play anyway");
    if (preset.id == "voice") return text("For speech: the rumble gone and the words forward");
    if (preset.id == "bright") return text("Air at the top, for a speaker that sounds covered");
    if (preset.id == "warm") return text("Softer at the top, fuller underneath");
    if (preset.id == "night") return text("Both ends lifted, so quiet still sounds full");
    return QString::fromStdString(preset.detail);
}

QString preampText(double preampDb) {
    const long long n = std::llround(preampDb);
    if (n == 0) return QStringLiteral("0 dB");
    if (n > 0) return QStringLiteral("+%1 dB").arg(n);
    return QStringLiteral("\u2212%1 dB").arg(-n);
}

}  // namespace ondrel::EQWords
