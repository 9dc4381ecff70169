#pragma once
// The output every delay is timed against, and the output heard alone. The main window and the
// panel list outputs with them; the remote host wraps referenceSlot() with its run-time cache.
// Main thread, like the model.

#include <optional>

#include "app/model/app_model.h"

namespace ondrel {

// The first shown row that has an output, is enabled and can be heard: a local device that is
// not muted when there is one, else the first local device, else the first such row.
inline std::optional<int> referenceSlot(const AppModel& model) {
    std::optional<int> firstLocal, first;
    for (const ShownRow& shown : model.displayRows()) {
        const RowState& row = shown.row;
        if (!row.isAssigned() || row.disabled || !model.isAudible(shown.slot)) continue;
        if (row.isLocal() && !row.muted) return shown.slot;
        if (row.isLocal() && !firstLocal) firstLocal = shown.slot;
        if (!first) first = shown.slot;
    }
    return firstLocal ? firstLocal : first;
}

// The row heard alone while every other is muted; none with fewer than two rows.
inline std::optional<int> soloSlot(const AppModel& model) {
    const int count = static_cast<int>(model.rows().size());
    if (count < 2) return std::nullopt;
    for (int slot = 0; slot < count; ++slot) {
        if (model.isSoloed(slot)) return slot;
    }
    return std::nullopt;
}

}  // namespace ondrel
