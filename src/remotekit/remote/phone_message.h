#pragma once
// Every message a phone sends to the computer over the remote link: the handshake and the
// pairing by code, clock pings, commands for outputs, equalisers, playback and the room, and
// the steps of timing and ranging speakers. One case per kind of message; on the wire
// {"caseName": {payload members}}. Plain values, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "remotekit/remote/remote_records.h"
#include "remotekit/remote/wire_json.h"
#include "remotekit/room/point3.h"
#include "remotekit/room/seat.h"

namespace ondrel {

// The cases, complete before the message type holds them in a variant.
struct PhoneMessageCases {
    bool operator==(const PhoneMessageCases&) const = default;

    // Handshake and pairing.
    struct Hello {
        static constexpr const char* caseName = "hello";
        std::string phoneID;
        std::string phoneName;
        std::optional<std::string> token{};  // never written by the phone's half, never read
        std::optional<std::string> nonce;
        std::optional<int64_t> version;
        bool operator==(const Hello&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("phoneID", s.phoneID);
            v("phoneName", s.phoneName);
            v("token", s.token);
            v("nonce", s.nonce);
            v("version", s.version);
        }
    };
    struct Pair {
        static constexpr const char* caseName = "pair";
        std::string code;
        std::optional<std::string> key;  // the phone's public key
        bool operator==(const Pair&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("code", s.code);
            v("key", s.key);
        }
    };
    struct Prove {
        static constexpr const char* caseName = "prove";
        std::string proof;
        bool operator==(const Prove&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("proof", s.proof);
        }
    };
    // Clock.
    struct Ping {
        static constexpr const char* caseName = "ping";
        int64_t id = 0;
        double phoneSent = 0;  // seconds, the phone's clock
        bool operator==(const Ping&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("phoneSent", s.phoneSent);
        }
    };
    // Measuring.
    struct Measure {
        static constexpr const char* caseName = "measure";
        std::string id;
        int64_t slot = 0;
        MeasureRole role = MeasureRole::reference;
        bool operator==(const Measure&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("slot", s.slot);
            v("role", s.role);
        }
    };
    struct Heard {
        static constexpr const char* caseName = "heard";
        std::string id;
        std::vector<std::optional<double>> arrivalsMac;  // seconds of the computer's clock
        bool operator==(const Heard&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("arrivalsMac", s.arrivalsMac);
        }
    };
    struct Identify {
        static constexpr const char* caseName = "identify";
        int64_t slot = 0;
        bool operator==(const Identify&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
        }
    };
    struct Cancel {
        static constexpr const char* caseName = "cancel";
        std::string id;
        bool operator==(const Cancel&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
        }
    };
    struct Undo {
        static constexpr const char* caseName = "undo";
        std::string id;
        bool operator==(const Undo&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
        }
    };
    // Outputs.
    struct SetTrim {
        static constexpr const char* caseName = "setTrim";
        int64_t slot = 0;
        double ms = 0;
        bool operator==(const SetTrim&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("ms", s.ms);
        }
    };
    struct ClearMeasured {
        static constexpr const char* caseName = "clearMeasured";
        int64_t slot = 0;
        bool operator==(const ClearMeasured&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
        }
    };
    struct SetMuted {
        static constexpr const char* caseName = "setMuted";
        int64_t slot = 0;
        bool muted = false;
        bool operator==(const SetMuted&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("muted", s.muted);
        }
    };
    struct SetVolume {
        static constexpr const char* caseName = "setVolume";
        int64_t slot = 0;
        double volume = 0;
        bool operator==(const SetVolume&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("volume", s.volume);
        }
    };
    struct Forget {
        static constexpr const char* caseName = "forget";
        bool operator==(const Forget&) const = default;
        template <class S, class V>
        static void fields(S&, V&&) {}
    };
    struct SetMaster {
        static constexpr const char* caseName = "setMaster";
        double volume = 0;
        bool operator==(const SetMaster&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("volume", s.volume);
        }
    };
    struct SetSystemVolume {
        static constexpr const char* caseName = "setSystemVolume";
        double volume = 0;
        bool operator==(const SetSystemVolume&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("volume", s.volume);
        }
    };
    // Equalisers.
    struct SetEQGain {
        static constexpr const char* caseName = "setEQGain";
        int64_t band = 0;
        double db = 0;
        bool operator==(const SetEQGain&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("band", s.band);
            v("db", s.db);
        }
    };
    struct SetEQEnabled {
        static constexpr const char* caseName = "setEQEnabled";
        bool value = false;
        bool operator==(const SetEQEnabled&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct SetEQPreset {
        static constexpr const char* caseName = "setEQPreset";
        std::string id;
        bool operator==(const SetEQPreset&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
        }
    };
    // Playback.
    struct PlayPause {
        static constexpr const char* caseName = "playPause";
        bool operator==(const PlayPause&) const = default;
        template <class S, class V>
        static void fields(S&, V&&) {}
    };
    struct AddOutput {
        static constexpr const char* caseName = "addOutput";
        std::string id;  // "dev:", "ap:" or "cast:" and the output's id
        bool operator==(const AddOutput&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
        }
    };
    struct StopPairing {
        static constexpr const char* caseName = "stopPairing";
        bool operator==(const StopPairing&) const = default;
        template <class S, class V>
        static void fields(S&, V&&) {}
    };
    struct Rename {
        static constexpr const char* caseName = "rename";
        int64_t slot = 0;
        std::optional<std::string> name;
        bool operator==(const Rename&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("name", s.name);
        }
    };
    struct SetDisabled {
        static constexpr const char* caseName = "setDisabled";
        int64_t slot = 0;
        bool disabled = false;
        bool operator==(const SetDisabled&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("disabled", s.disabled);
        }
    };
    struct Reconnect {
        static constexpr const char* caseName = "reconnect";
        int64_t slot = 0;
        bool operator==(const Reconnect&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
        }
    };
    struct RemoveOutput {
        static constexpr const char* caseName = "removeOutput";
        int64_t slot = 0;
        std::optional<std::string> guestID;
        bool operator==(const RemoveOutput&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("guestID", s.guestID);
        }
    };
    struct Media {
        static constexpr const char* caseName = "media";
        MediaCommand value = MediaCommand::play;
        bool operator==(const Media&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct Seek {
        static constexpr const char* caseName = "seek";
        double seconds = 0;
        bool operator==(const Seek&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("seconds", s.seconds);
        }
    };
    struct Solo {
        static constexpr const char* caseName = "solo";
        int64_t slot = 0;
        bool operator==(const Solo&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
        }
    };
    struct SetRunning {
        static constexpr const char* caseName = "setRunning";
        bool value = false;
        bool operator==(const SetRunning&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct SetRowEQGain {
        static constexpr const char* caseName = "setRowEQGain";
        int64_t slot = 0;
        int64_t band = 0;
        double db = 0;
        bool operator==(const SetRowEQGain&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("band", s.band);
            v("db", s.db);
        }
    };
    struct SetRowEQEnabled {
        static constexpr const char* caseName = "setRowEQEnabled";
        int64_t slot = 0;
        bool enabled = false;
        bool operator==(const SetRowEQEnabled&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("enabled", s.enabled);
        }
    };
    struct SetRowEQPreset {
        static constexpr const char* caseName = "setRowEQPreset";
        int64_t slot = 0;
        std::string id;
        bool operator==(const SetRowEQPreset&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("id", s.id);
        }
    };
    struct MoveOutput {
        static constexpr const char* caseName = "moveOutput";
        int64_t slot = 0;
        int64_t toSlot = 0;
        bool operator==(const MoveOutput&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("toSlot", s.toSlot);
        }
    };
    struct WantLevels {
        static constexpr const char* caseName = "wantLevels";
        bool value = false;
        bool operator==(const WantLevels&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    // Room.
    struct SetRoomEnabled {
        static constexpr const char* caseName = "setRoomEnabled";
        bool value = false;
        bool operator==(const SetRoomEnabled&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct SetPlace {
        static constexpr const char* caseName = "setPlace";
        int64_t slot = 0;
        std::optional<Point3> at;
        bool operator==(const SetPlace&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("at", s.at);
        }
    };
    struct SetStereo {
        static constexpr const char* caseName = "setStereo";
        int64_t slot = 0;
        bool stereo = false;
        bool operator==(const SetStereo&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("stereo", s.stereo);
        }
    };
    struct SetZone {
        static constexpr const char* caseName = "setZone";
        int64_t slot = 0;
        std::optional<std::string> zone;
        bool operator==(const SetZone&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("slot", s.slot);
            v("zone", s.zone);
        }
    };
    struct SetSeat {
        static constexpr const char* caseName = "setSeat";
        Seat value;
        bool operator==(const SetSeat&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct SetStage {
        static constexpr const char* caseName = "setStage";
        double widthDeg = 0;
        double focus = 0;
        bool operator==(const SetStage&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("widthDeg", s.widthDeg);
            v("focus", s.focus);
        }
    };
    struct SetRoomSize {
        static constexpr const char* caseName = "setRoomSize";
        double width = 0;
        double depth = 0;
        double height = 0;
        bool operator==(const SetRoomSize&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("width", s.width);
            v("depth", s.depth);
            v("height", s.height);
        }
    };
    struct Fly {
        static constexpr const char* caseName = "fly";
        std::optional<Point3> at;  // absent stops the flying test sound
        bool operator==(const Fly&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("at", s.at);
        }
    };
    struct Range {
        static constexpr const char* caseName = "range";
        std::string id;
        bool operator==(const Range&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
        }
    };
};

struct PhoneMessage : PhoneMessageCases {
    using Value = std::variant<Hello, Pair, Prove, Ping, Measure, Heard, Identify, Cancel, Undo,
                               SetTrim, ClearMeasured, SetMuted, SetVolume, Forget, SetMaster,
                               SetSystemVolume, SetEQGain, SetEQEnabled, SetEQPreset, PlayPause,
                               AddOutput, StopPairing, Rename, SetDisabled, Reconnect, RemoveOutput,
                               Media, Seek, Solo, SetRunning, SetRowEQGain, SetRowEQEnabled,
                               SetRowEQPreset, MoveOutput, WantLevels, SetRoomEnabled, SetPlace,
                               SetStereo, SetZone, SetSeat, SetStage, SetRoomSize, Fly, Range>;

    Value value;

    PhoneMessage() = default;
    template <class Case>
    requires std::is_constructible_v<Value, Case&&> PhoneMessage(Case&& payload)
        : value(std::forward<Case>(payload)) {}

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    // The case's member name on the wire ("hello").
    const char* caseKey() const {
        return std::visit(
            [](const auto& payload) { return std::decay_t<decltype(payload)>::caseName; }, value);
    }

    bool operator==(const PhoneMessage&) const = default;
};

template <>
struct Wire<PhoneMessage> {
    static Json write(const PhoneMessage& message) {
        return Wire<PhoneMessage::Value>::write(message.value);
    }
    static PhoneMessage read(const Json& value, const WirePath& path) {
        return PhoneMessage{Wire<PhoneMessage::Value>::read(value, path)};
    }
};

}  // namespace ondrel
