#include "app/views/rows/strip_texts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/rows/row_note.h"
#include "core/settings/eq_preset.h"
#include "core/system/localized_text.h"
#include "stagekit/stage_words.h"

namespace ondrel::Strip {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Halves away from zero, as std::llround does.
long long rounded(double value) {
    return std::isfinite(value) ? std::llround(value) : 0;
}

}  // namespace

bool inRange(const AppModel& model, int slot) {
    return slot >= 0 && slot < static_cast<int>(model.rows().size());
}

RowState row(const AppModel& model, int slot) {
    return inRange(model, slot) ? model.rows()[size_t(slot)] : RowState{};
}

bool soloedHere(const StripPlace& place) {
    return place.soloSlot == place.slot;
}

bool soloedElsewhere(const StripPlace& place) {
    return place.soloSlot && *place.soloSlot != place.slot;
}

bool live(const AppModel& model, const StripPlace& place) {
    const RowState r = row(model, place.slot);
    return model.isRunning() && !r.muted && !soloedElsewhere(place) && !r.disabled &&
           !model.isMissing(place.slot);
}

bool wantsSync(const AppModel& model, const StripPlace& place) {
    const RowState r = row(model, place.slot);
    const bool unsynced =
        r.latencySource == LatencySource::none || r.latencySource == LatencySource::reported;
    return model.isRunning() && model.rows().size() > 1 && r.isAssigned() && !r.disabled &&
           unsynced && place.referenceSlot != place.slot;
}

double opacity(const AppModel& model, const StripPlace& place, bool lifted) {
    const RowState r = row(model, place.slot);
    if (lifted) return 0.2;
    if (soloedElsewhere(place)) return 0.36;
    if (r.heldAfterRestart || r.disabled) return 0.4;
    if (model.isMissing(place.slot)) return 0.55;
    return 1.0;
}

double shownDelay(const RowState& r) {
    return r.streamLatencyMs + r.measuredLatencyMs - r.delayMs;
}

long long shownDelayRounded(const RowState& r) {
    return rounded(shownDelay(r));
}

double knobSpan(const RowState& r) {
    const double base = std::max(0.0, r.streamLatencyMs + r.measuredLatencyMs);
    return std::max(500.0, 250 * std::ceil((base + 250) / 250));
}

std::pair<double, double> knobLimit(const RowState& r) {
    const double base = r.streamLatencyMs + r.measuredLatencyMs;
    return {base - 5000, base + 5000};
}

QString delayNumber(long long ms) {
    const QString magnitude = q(trFormat("%lld", {std::to_string(ms < 0 ? -ms : ms)}));
    return ms < 0 ? QStringLiteral("\u2212") + magnitude : magnitude;
}

StripStatus status(AppModel& model, const StripPlace& place) {
    using Tone = RowNote::Tone;
    const RowState r = row(model, place.slot);
    const std::optional<RowNote> note = rowNote(model, place.slot);
    const QLocale locale;
    if (r.heldAfterRestart && !r.disabled) {
        return {q(tr("NOT CONNECTED")), StripColors::quietGrey};
    }
    if (note && note->tone == Tone::fault) {
        return {locale.toUpper(q(note->text)), StripColors::faultRed};
    }
    if (place.referenceSlot == place.slot) return {q(tr("REFERENCE")), StripColors::referenceTeal};
    if (r.disabled) return {q(tr("DISABLED")), StripColors::quietGrey};
    if (model.isPriming(place.slot)) return {q(tr("CONNECTING")), StripColors::waitingAmber};
    if (note && note->tone == Tone::waiting) {
        return {locale.toUpper(q(note->text)), StripColors::waitingAmber};
    }
    if (const long long n = rounded(-r.delayMs); n != 0) {
        const std::string sign = n > 0 ? "+" : "\u2212";
        return {q(trFormat("BY EAR %@", {sign + std::to_string(n > 0 ? n : -n)})),
                StripColors::quietGrey};
    }
    if (measuredByPerson(r.latencySource)) return {q(tr("SYNCED")), StripColors::referenceTeal};
    if (r.latencySource == LatencySource::reported) {
        return {q(tr("REPORTED")), StripColors::quietGrey};
    }
    return {q(tr("NOT SYNCED")), StripColors::quietGrey};
}

QString statusHelp(AppModel& model, const StripPlace& place) {
    const int slot = place.slot;
    QStringList lines;
    lines << q(model.meta(slot));
    const StripStatus shown = status(model, place);
    lines << QLocale().toLower(shown.text);
    // A fault note is normally the status word itself; a held row's word hides it, so the
    // tooltip keeps it.
    if (const auto note = rowNote(model, slot);
        note &&
        (note->tone != RowNote::Tone::fault || QLocale().toUpper(q(note->text)) != shown.text)) {
        lines << q(note->text);
    }
    if (const auto behind = model.behindText(slot)) lines << q(*behind);
    if (const std::string ppm = model.ppmText(slot); ppm != "\u2014") {
        lines << (StageWords::rightToLeft()
                      ? QStringLiteral("\u2066") + q(ppm) + QStringLiteral("\u2069")
                      : q(ppm));
    }
    if (const auto notice = model.notice(slot)) {
        lines << q(trFormat("%@ · click to read it again", {notice->title}));
    }
    return lines.join(QStringLiteral(" \u00B7 "));
}

QString chipHelp(const AppModel& model, const StripPlace& place) {
    if (soloedHere(place)) return q(tr("Right-click to unmute the others again"));
    const std::string name = isolated(model.rowName(place.slot, false));
    return row(model, place.slot).muted
               ? q(trFormat("Unmute %@ · right-click to hear only this", {name}))
               : q(trFormat("Mute %@ · right-click to hear only this", {name}));
}

QString eqHelp(const AppModel& model, int slot) {
    const RowState r = row(model, slot);
    const std::string name = isolated(model.rowName(slot, false));
    if (!r.eq.enabled || r.eq.isFlat()) return q(trFormat("Equaliser for %@ · off", {name}));
    std::string preset = tr("Custom");
    if (const auto id = model.matchedEQPreset(slot)) {
        for (const EQPreset& p : EQPreset::all()) {
            if (p.id == *id) {
                // In the interface's language, as the equaliser sheet names it.
                preset =
                    QCoreApplication::translate("EqualiserSheet", p.name.c_str()).toStdString();
                break;
            }
        }
    }
    return q(trFormat("Equaliser for %@ · %@", {name, preset}));
}

QString syncHelp(const AppModel& model, const StripPlace& place) {
    if (place.referenceSlot == place.slot) {
        return q(tr("Reference — every delay is measured against this one"));
    }
    const std::string name = isolated(model.rowName(place.slot, false));
    return wantsSync(model, place) ? q(trFormat("Not synced yet · measure how late %@ is", {name}))
                                   : q(trFormat("Measure how late %@ is", {name}));
}

QString handleHelp(const AppModel& model, int slot) {
    return q(trFormat("Drag to move %@, or onto the well to remove it",
                      {isolated(model.rowName(slot, false))}));
}

}  // namespace ondrel::Strip
