#pragma once
// The short account of one output row's state ("Paused", "Needs password", "Blocked by
// firewall") and how much it matters. One pure rule table over a few facts of the row, so the
// output strip and the panel's rows say the same thing. Main thread (of() on any thread).

#include <optional>
#include <string>

#include "app/model/row_state.h"
#include "app/views/kit/theme.h"

namespace ondrel {

class AppModel;

struct RowNote {
    enum class Tone { quiet, waiting, fault };

    struct Facts {
        RowState row;
        bool running = false;
        bool missing = false;
        bool priming = false;
        bool retrying = false;  // the user asked an AirPlay row to keep trying
        bool leadsOwnGroup = false;
    };

    std::string text;  // localised
    Tone tone = Tone::quiet;

    bool operator==(const RowNote&) const = default;

    // The first rule that holds, or none when there is nothing to say.
    static std::optional<RowNote> of(const Facts& facts);
    QColor ink(const Theme& theme) const;
    QColor background(const Theme& theme) const;
};

// The note of the model's row at `slot`; none for a slot out of range.
std::optional<RowNote> rowNote(AppModel& model, int slot);

}  // namespace ondrel
