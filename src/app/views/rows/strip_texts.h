#pragma once
// What an output strip reads from the model, worked out afresh on every read: whether the row
// sounds, its fade, its shown delay and the knob's span and limit, and every word the strip
// shows (the status line and the tooltips of the chip, keys, status and handle). Main thread.

#include <QColor>
#include <QString>
#include <optional>

#include "app/model/row_state.h"

namespace ondrel {

class AppModel;

// Where a strip sits on the console: its row and the slots the window worked out for all.
struct StripPlace {
    int slot = 0;
    std::optional<int> referenceSlot;
    std::optional<int> soloSlot;
};

// The status line's word and colour.
struct StripStatus {
    QString text;
    QColor color;
    bool operator==(const StripStatus&) const = default;
};

namespace StripColors {
inline const QColor faultRed = QColor::fromRgbF(255 / 255.f, 105 / 255.f, 97 / 255.f);
inline const QColor referenceTeal = QColor::fromRgbF(120 / 255.f, 204 / 255.f, 180 / 255.f, 0.85f);
inline const QColor waitingAmber = QColor::fromRgbF(235 / 255.f, 180 / 255.f, 80 / 255.f, 0.9f);
inline const QColor quietGrey = QColor::fromRgbF(246 / 255.f, 246 / 255.f, 248 / 255.f, 0.5f);
}  // namespace StripColors

namespace Strip {

bool inRange(const AppModel& model, int slot);
// The row at the slot, or a blank row for a slot out of range.
RowState row(const AppModel& model, int slot);
bool soloedHere(const StripPlace& place);
bool soloedElsewhere(const StripPlace& place);
// Sending, not muted, nobody else soloed, enabled and present.
bool live(const AppModel& model, const StripPlace& place);
bool wantsSync(const AppModel& model, const StripPlace& place);
double opacity(const AppModel& model, const StripPlace& place, bool lifted);

// How late the output sounds once its own latencies are counted, in milliseconds.
double shownDelay(const RowState& row);
long long shownDelayRounded(const RowState& row);
// The knob's span: 250 × ⌈(base + 250) / 250⌉ with base = max(0, latencies), at least 500.
double knobSpan(const RowState& row);
// The knob's limits keep the manual delay within −5000…5000 ms.
std::pair<double, double> knobLimit(const RowState& row);
// The readout's number: U+2212 before a negative one.
QString delayNumber(long long ms);

StripStatus status(AppModel& model, const StripPlace& place);
QString statusHelp(AppModel& model, const StripPlace& place);
QString chipHelp(const AppModel& model, const StripPlace& place);
QString eqHelp(const AppModel& model, int slot);
QString syncHelp(const AppModel& model, const StripPlace& place);
QString handleHelp(const AppModel& model, int slot);

}  // namespace Strip

}  // namespace ondrel
