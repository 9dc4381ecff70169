#pragma once
// The records in which the computer tells a phone its state: the snapshot MacState with one
// RowInfo per output row, the equalisers, presets, what is playing, outputs that could be
// added and the level meter frame; and the two string enumerations that commands carry.
// Plain values, copied freely, any thread. Constructors check nothing: ranges are the
// sender's business.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remotekit/remote/wire_json.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"

namespace ondrel {

// An equaliser with its response curve, used for the master equaliser.
struct RemoteEQ {
    struct Band {
        std::string kind;  // "off", "peak", "lowShelf", "highShelf", "lowPass", "highPass",
                           // "notch", "bandPass"
        double hz = 0;
        double gainDb = 0;
        bool usesGain = false;

        bool operator==(const Band&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("kind", s.kind);
            v("hz", s.hz);
            v("gainDb", s.gainDb);
            v("usesGain", s.usesGain);
        }
    };

    bool enabled = false;
    double preampDb = 0;
    std::vector<Band> bands;
    std::vector<double> curve;  // dB at each frequency of curveHz(), same order and count
    std::optional<std::string> presetID;

    bool operator==(const RemoteEQ&) const = default;

    // The 64 frequencies of the curve, log-spaced: entry i is 20 × 1000^(i / 63) Hz.
    static const std::array<double, 64>& curveHz();
    // Band gains a remote control offers, dB, both ends included.
    static constexpr std::pair<double, double> gainRange{-24.0, 24.0};
    // Off, 0 dB preamp, no bands, a flat curve, no preset.
    static RemoteEQ flat();

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("enabled", s.enabled);
        v("preampDb", s.preampDb);
        v("bands", s.bands);
        v("curve", s.curve);
        v("presetID", s.presetID);
    }
};

// A row's equaliser as the phone sees it.
struct RowEQ {
    // The bands a three-knob control drives, by band index. Never sent.
    struct Knobs {
        std::optional<int64_t> low;
        std::optional<int64_t> mid;
        std::optional<int64_t> high;
        bool operator==(const Knobs&) const = default;
    };

    bool enabled = false;
    std::vector<RemoteEQ::Band> bands;
    std::optional<std::string> presetID;

    bool operator==(const RowEQ&) const = default;
    Knobs knobs() const;

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("enabled", s.enabled);
        v("bands", s.bands);
        v("presetID", s.presetID);
    }
};

// One output row in the snapshot; its slot is also its identity.
struct RowInfo {
    enum class Kind { builtIn, bluetooth, airplay, cast, usb, hdmi, guest, other };

    int64_t slot = 0;
    std::string name;
    Kind kind = Kind::other;
    std::string transport;
    double latencyMs = 0;
    double trimMs = 0;
    double volume = 0;
    bool muted = false;
    bool audible = false;
    bool isReference = false;
    bool stale = false;
    std::string source;  // "none", "reported", "tapped", "narrowed" or "heard"
    bool disabled = false;
    bool renamed = false;
    bool canReconnect = false;
    std::optional<RowEQ> eq;
    std::optional<double> gainDb;
    std::optional<RowPlace> place;
    bool notTimed = false;
    std::optional<std::string> guestID;

    int64_t id() const { return slot; }
    bool operator==(const RowInfo&) const = default;

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("slot", s.slot);
        v("name", s.name);
        v("kind", s.kind);
        v("transport", s.transport);
        v("latencyMs", s.latencyMs);
        v("trimMs", s.trimMs);
        v("volume", s.volume);
        v("muted", s.muted);
        v("audible", s.audible);
        v("isReference", s.isReference);
        v("stale", s.stale);
        v("source", s.source);
        v("disabled", s.disabled, FalseWhenMissing{});
        v("renamed", s.renamed, FalseWhenMissing{});
        v("canReconnect", s.canReconnect, FalseWhenMissing{});
        v("eq", s.eq);
        v("gainDb", s.gainDb);
        v("place", s.place);
        v("notTimed", s.notTimed, FalseWhenMissing{});
        v("guestID", s.guestID);
    }
};

// An equaliser preset a phone may pick; its id is its identity.
struct RemotePreset {
    std::string id;
    std::string name;

    bool operator==(const RemotePreset&) const = default;
    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("id", s.id);
        v("name", s.name);
    }
};

// What the computer is playing.
struct NowPlayingState {
    std::string title;
    std::string artist{};
    std::string album{};
    bool playing = false;
    std::optional<std::string> artworkKey{};
    std::optional<double> duration{};   // seconds
    std::optional<double> elapsed{};    // seconds, at the moment elapsedAt
    std::optional<double> elapsedAt{};  // seconds since 1970-01-01 00:00 UTC
    std::optional<std::string> appName{};

    bool operator==(const NowPlayingState&) const = default;

    // The playback position at `now` (seconds since 1970); absent without `elapsed`.
    std::optional<double> position(double atEpoch) const;

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("title", s.title);
        v("artist", s.artist);
        v("album", s.album);
        v("playing", s.playing);
        v("artworkKey", s.artworkKey);
        v("duration", s.duration);
        v("elapsed", s.elapsed);
        v("elapsedAt", s.elapsedAt);
        v("appName", s.appName);
    }
};

// An output the computer knows but that is not in the mix; the phone sends its id back.
struct ExtraOutput {
    std::string id;
    std::string name;
    RowInfo::Kind kind = RowInfo::Kind::other;
    std::string transport;

    bool operator==(const ExtraOutput&) const = default;
    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("id", s.id);
        v("name", s.name);
        v("kind", s.kind);
        v("transport", s.transport);
    }
};

// One frame of level meters: one peak per listed slot, and the two channel peaks.
struct LevelFrame {
    std::vector<int64_t> slots;
    std::vector<float> peaks;
    float left = 0;
    float right = 0;

    bool operator==(const LevelFrame&) const = default;

    // The peak at the first position that lists the slot; 0 when none does.
    float peak(int64_t slot) const;

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("slots", s.slots);
        v("peaks", s.peaks);
        v("left", s.left);
        v("right", s.right);
    }
    // A frame whose counts differ does not read.
    static void validate(const LevelFrame& frame, const WirePath& path);
};

// The computer's state as one phone sees it.
struct MacState {
    std::string macName;
    std::vector<RowInfo> rows;
    std::optional<int64_t> referenceSlot;
    std::optional<double> micConstantMs;
    std::string appVersion;
    bool running = false;
    double master = 0;
    RemoteEQ masterEQ;
    std::vector<RemotePreset> presets;
    std::optional<NowPlayingState> nowPlaying;
    std::vector<ExtraOutput> extras;
    std::optional<int64_t> soloSlot;
    std::optional<RoomState> room;
    std::optional<double> systemVolume;
    std::optional<std::string> guestLink;

    bool operator==(const MacState&) const = default;

    template <class S, class V>
    static void fields(S& s, V&& v) {
        v("macName", s.macName);
        v("rows", s.rows);
        v("referenceSlot", s.referenceSlot);
        v("micConstantMs", s.micConstantMs);
        v("appVersion", s.appVersion);
        v("running", s.running);
        v("master", s.master);
        v("masterEQ", s.masterEQ);
        v("presets", s.presets);
        v("nowPlaying", s.nowPlaying);
        v("extras", s.extras);
        v("soloSlot", s.soloSlot);
        v("room", s.room);
        v("systemVolume", s.systemVolume);
        v("guestLink", s.guestLink);
    }
};

// The playback commands a phone may send.
enum class MediaCommand { play, pause, togglePlayPause, next, previous, back15, forward15 };

// The role of a timing pass.
enum class MeasureRole { reference, target };

const char* rawValue(RowInfo::Kind kind);
const char* rawValue(MediaCommand command);
const char* rawValue(MeasureRole role);

// Any string that names no kind reads as `other`; only a value that is not a string fails.
template <>
struct Wire<RowInfo::Kind> {
    static Json write(RowInfo::Kind kind) { return Json(rawValue(kind)); }
    static RowInfo::Kind read(const Json& value, const WirePath& path);
};

template <>
struct Wire<MediaCommand> {
    static Json write(MediaCommand command) { return Json(rawValue(command)); }
    static MediaCommand read(const Json& value, const WirePath& path);
};

template <>
struct Wire<MeasureRole> {
    static Json write(MeasureRole role) { return Json(rawValue(role)); }
    static MeasureRole read(const Json& value, const WirePath& path);
};

}  // namespace ondrel
