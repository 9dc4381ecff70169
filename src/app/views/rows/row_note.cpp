#include "app/views/rows/row_note.h"

#include "app/model/airplay_rows.h"
#include "app/model/app_model.h"
#include "core/system/localized_text.h"

namespace ondrel {

namespace {

using AP = AirPlayStatus::Kind;
using CS = CastSenderStatus::Kind;
using Tone = RowNote::Tone;

}  // namespace

std::optional<RowNote> RowNote::of(const Facts& facts) {
    const RowState& row = facts.row;
    const bool airplay = row.isAirPlay();
    const bool cast = row.isCast();
    const bool local = row.isLocal();
    if (row.disabled) return RowNote{tr("Disabled"), Tone::quiet};
    // A receiver's refusal is told even while sending is off.
    if (airplay && row.airplayIs(AP::forbidden))
        return RowNote{tr("Blocked by that Mac"), Tone::fault};
    if (airplay && row.airplayIs(AP::authRequired)) return RowNote{tr("Not allowed"), Tone::fault};
    if (airplay && row.airplayIs(AP::passwordRequired)) {
        return RowNote{tr("Needs password"), Tone::fault};
    }
    if (airplay && row.airplayIs(AP::needsApproval)) {
        return facts.retrying ? RowNote{tr("Keeps trying…"), Tone::waiting}
                              : RowNote{tr("Allow on that Mac"), Tone::fault};
    }
    if (cast && row.castIs(CS::unreachable)) return RowNote{tr("Blocked by firewall"), Tone::fault};
    if (cast && row.castIs(CS::replaced)) return RowNote{tr("In use on the TV"), Tone::fault};
    if (facts.missing)
        return local ? RowNote{tr("Disconnected"), Tone::fault}
                     : RowNote{tr("Offline"), Tone::fault};
    if (!facts.running) return RowNote{tr("Paused"), Tone::quiet};
    if (row.heldAfterRestart) return RowNote{tr("Not connected"), Tone::quiet};
    if (local && row.failedToOpen) return RowNote{tr("Won't play"), Tone::fault};
    if (local && row.starting) return RowNote{tr("Starting…"), Tone::waiting};
    if (facts.priming) {
        if (row.castIs(CS::buffering)) return RowNote{tr("Syncing"), Tone::waiting};
        return local ? RowNote{tr("Buffering"), Tone::waiting}
                     : RowNote{tr("Connecting"), Tone::waiting};
    }
    if (airplay && row.airplayIs(AP::clockStalled)) {
        return facts.leadsOwnGroup ? RowNote{tr("Grouped"), Tone::fault}
                                   : RowNote{tr("Won't sync"), Tone::fault};
    }
    if (airplay && row.airplayIs(AP::failed)) return RowNote{tr("Unavailable"), Tone::fault};
    if (cast && row.castIs(CS::failed)) return RowNote{tr("Unavailable"), Tone::fault};
    return std::nullopt;
}

QColor RowNote::ink(const Theme& theme) const {
    const Palette& p = theme.palette;
    switch (tone) {
        case Tone::quiet:
            return p.ink.color(p.isPaper ? 0.76 : 0.64);
        case Tone::waiting:
            return p.priming.color(1);
        case Tone::fault:
            return p.fault.color(1);
    }
    return p.ink.color();
}

QColor RowNote::background(const Theme& theme) const {
    const Palette& p = theme.palette;
    switch (tone) {
        case Tone::quiet:
            return p.ink.color(0.07);
        case Tone::waiting:
            return p.priming.color(0.14);
        case Tone::fault:
            return p.fault.color(0.13);
    }
    return p.ink.color(0.07);
}

std::optional<RowNote> rowNote(AppModel& model, int slot) {
    const auto& rows = model.rows();
    if (slot < 0 || slot >= static_cast<int>(rows.size())) return std::nullopt;
    RowNote::Facts facts{rows[size_t(slot)],
                         model.isRunning(),
                         model.isMissing(slot),
                         model.isPriming(slot),
                         model.airplayRows().keepsTrying(slot),
                         model.leadsOwnGroup(slot)};
    return RowNote::of(facts);
}

}  // namespace ondrel
