#pragma once
// The application model's small value types: its enumerations, row identities, the output put
// back at launch, window requests and notices. Plain values, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// The main window's and the menu bar panel's tab; the raw value is what "mainWindowTab" stores.
enum class MixerTab { outputs, apps };
const char* rawValue(MixerTab tab);  // "outputs", "apps"
std::optional<MixerTab> mixerTabFromRawValue(std::string_view raw);
std::string title(MixerTab tab);  // localised "Outputs", "Apps"

// How a row's latency was found.
enum class LatencySource { none, reported, tapped, narrowed, heard };
const std::array<LatencySource, 5>& allLatencySources();
const char* rawValue(LatencySource source);  // the case name
// Exact, case-sensitive; anything else (the empty text included) is none.
std::optional<LatencySource> latencySourceFromRawValue(std::string_view raw);
// Shown after the milliseconds figure: empty for `none`, else localised "reported", "tapped",
// "tuned", "measured".
std::string label(LatencySource source);
// Tapped, narrowed or heard: a person measured it.
bool measuredByPerson(LatencySource source);

// Which equaliser is being edited: a row's (by slot) or the master one.
struct EQTarget {
    bool master = false;
    int slot = 0;  // rows only

    static EQTarget row(int slot) { return {false, slot}; }
    static EQTarget masterEQ() { return {true, 0}; }
    bool isRow() const { return !master; }
    bool operator==(const EQTarget& other) const {
        return master == other.master && (master || slot == other.slot);
    }
};

// A row's identity for this run of the program (views, undo, the per-row mute snapshots); never
// persisted.
struct RowID {
    uint64_t value = 0;
    static RowID make();
    bool operator==(const RowID&) const = default;
    auto operator<=>(const RowID&) const = default;
};

// What a guest's sender reports (the guest listeners' side fills it in).
enum class GuestSenderStatus { waiting, playing, reconnecting, paused };

// The output handed back to the computer at launch or by the output guard.
struct RestoredOutput {
    std::string name;
    bool afterCrash = false;
    bool operator==(const RestoredOutput&) const = default;
};

// A request to the main window from elsewhere in the application.
enum class MainWindowRequest { invite, settings, apps, search };

enum class NoticeButton { primary, secondary };

struct Notice {
    // Ordered: lower tones are listed first.
    enum class Tone { fault = 0, warn = 1, good = 2 };
    static std::optional<Tone> toneFromRawValue(int raw);

    std::string id;
    std::string title;
    std::string line;
    std::optional<std::string> why;
    std::string primary;
    std::optional<std::string> secondary;
    Tone tone = Tone::warn;
    // When this notice's id was first seen, monotonic seconds; the builders leave the distant
    // past here.
    double since = -1e300;

    bool operator==(const Notice&) const = default;
    // The key a dismissal hides: the id, "|", the title.
    std::string dismissalKey() const { return id + "|" + title; }
};

}  // namespace ondrel
