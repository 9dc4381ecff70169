#pragma once
// What the tray icon says at a glance: the one-line status the panel's header shows, which of
// the four status glyphs the icon draws, and the sentence a screen reader speaks. One pure rule
// over five facts, and the reading of those facts from the model. Main thread (make(): any).

#include <string>

#include "app/views/kit/status_glyph.h"

namespace ondrel {

class AppModel;

struct MenuBarStatus {
    std::string text;  // localised
    StatusGlyph glyph = StatusGlyph::idle;
    std::string spoken;  // localised

    bool operator==(const MenuBarStatus&) const = default;

    // `mixerStopped`: the per-app mixer stopped or hears nothing; it always needs attention.
    static MenuBarStatus make(bool running, int outputs, int spreadMs, bool attention,
                              bool mixerStopped);
};

// The model's status: every shown row counts, the first stored row needing attention raises
// the flag, and a stopped or silent per-app mixer counts as stopped.
MenuBarStatus menuBarStatus(const AppModel& model);
// The per-app mixer stopped or hears nothing.
bool mixerHalted(const AppModel& model);

}  // namespace ondrel
