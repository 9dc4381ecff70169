#pragma once
// Everything the computer says to the phone remote: handshake answers, clock answers, state
// snapshots, measurement steps, artwork and level frames. One case per kind of message; on
// the wire {"caseName": {payload members}}. Plain values, any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "remotekit/remote/remote_records.h"
#include "remotekit/remote/wire_json.h"

namespace ondrel {

// The cases, complete before the message type holds them in a variant.
struct MacMessageCases {
    bool operator==(const MacMessageCases&) const = default;

    struct Welcome {
        static constexpr const char* caseName = "welcome";
        std::string macID;
        std::string macName;
        bool paired = false;
        std::optional<std::string> challenge;
        std::optional<std::string> proof;
        std::optional<int64_t> version;
        bool operator==(const Welcome&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("macID", s.macID);
            v("macName", s.macName);
            v("paired", s.paired);
            v("challenge", s.challenge);
            v("proof", s.proof);
            v("version", s.version);
        }
    };
    struct Paired {
        static constexpr const char* caseName = "paired";
        std::optional<std::string> token;  // never written by the computer
        std::optional<std::string> key;    // the computer's public key
        bool operator==(const Paired&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("token", s.token);
            v("key", s.key);
        }
    };
    struct PairRefused {
        static constexpr const char* caseName = "pairRefused";
        std::string reason;
        bool operator==(const PairRefused&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("reason", s.reason);
        }
    };
    struct Pong {
        static constexpr const char* caseName = "pong";
        int64_t id = 0;
        double phoneSent = 0;  // seconds, the phone's clock, echoed
        double macTime = 0;    // seconds, the computer's monotonic clock
        bool operator==(const Pong&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("phoneSent", s.phoneSent);
            v("macTime", s.macTime);
        }
    };
    struct State {
        static constexpr const char* caseName = "state";
        MacState value;
        bool operator==(const State&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct Chirp {
        static constexpr const char* caseName = "chirp";
        std::string id;
        int64_t index = 0;
        double presentMac = 0;  // seconds of the computer's clock
        double expectedMs = 0;
        bool operator==(const Chirp&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("index", s.index);
            v("presentMac", s.presentMac);
            v("expectedMs", s.expectedMs);
        }
    };
    struct MeasureFailed {
        static constexpr const char* caseName = "measureFailed";
        std::string id;
        std::string reason;
        bool operator==(const MeasureFailed&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("reason", s.reason);
        }
    };
    struct Result {
        static constexpr const char* caseName = "result";
        std::string id;
        int64_t slot = 0;  // -1 when the reference row went away during its run
        MeasureRole role = MeasureRole::reference;
        std::vector<std::optional<double>> hitsMs;
        double valueMs = 0;
        double previousMs = 0;
        std::optional<double> clearedTrimMs;
        bool operator==(const Result&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("slot", s.slot);
            v("role", s.role);
            v("hitsMs", s.hitsMs);
            v("valueMs", s.valueMs);
            v("previousMs", s.previousMs);
            v("clearedTrimMs", s.clearedTrimMs);
        }
    };
    struct Artwork {
        static constexpr const char* caseName = "artwork";
        std::string key;
        std::vector<uint8_t> jpeg;
        bool operator==(const Artwork&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("key", s.key);
            v("jpeg", s.jpeg);
        }
    };
    struct Levels {
        static constexpr const char* caseName = "levels";
        LevelFrame value;
        bool operator==(const Levels&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("_0", s.value);
        }
    };
    struct Ranged {
        static constexpr const char* caseName = "ranged";
        std::string id;
        std::map<int64_t, std::optional<double>> distances;  // metres, by slot
        bool operator==(const Ranged&) const = default;
        template <class S, class V>
        static void fields(S& s, V&& v) {
            v("id", s.id);
            v("distances", s.distances);
        }
    };
};

struct MacMessage : MacMessageCases {
    using Value = std::variant<Welcome, Paired, PairRefused, Pong, State, Chirp, MeasureFailed,
                               Result, Artwork, Levels, Ranged>;

    Value value;

    MacMessage() = default;
    template <class Case>
    requires std::is_constructible_v<Value, Case&&> MacMessage(Case&& payload)
        : value(std::forward<Case>(payload)) {}

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    const char* caseKey() const {
        return std::visit(
            [](const auto& payload) { return std::decay_t<decltype(payload)>::caseName; }, value);
    }

    bool operator==(const MacMessage&) const = default;
};

template <>
struct Wire<MacMessage> {
    static Json write(const MacMessage& message) {
        return Wire<MacMessage::Value>::write(message.value);
    }
    static MacMessage read(const Json& value, const WirePath& path) {
        return MacMessage{Wire<MacMessage::Value>::read(value, path)};
    }
};

}  // namespace ondrel
