#pragma once
// The one JSON mapping of the remote link: how each value kind is written and read, records
// as objects named by their fields, enumerations with payloads as an object with one member
// named by the case. Readers are strict (a member of the wrong kind, a missing required member
// or an integer that is not exactly integral and in range makes the whole value unreadable)
// and ignore members they do not know. Pure functions, any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "remotekit/room/json_values.h"
#include "remotekit/room/point3.h"
#include "remotekit/room/room_state.h"
#include "remotekit/room/row_place.h"
#include "remotekit/room/seat.h"

namespace ondrel {

// Where a reader stands inside the value, kept as a chain on the stack and rendered as text
// only when reading fails ("setVolume.slot", "state._0.rows[2].kind").
struct WirePath {
    const WirePath* parent = nullptr;
    const char* key = nullptr;  // a member name, or nullptr for a list position
    size_t index = 0;

    WirePath member(const char* name) const { return WirePath{this, name, 0}; }
    WirePath element(size_t position) const { return WirePath{this, nullptr, position}; }
    std::string text() const;
};

// A value that does not read: the coding path of the offending member and what was wrong.
class WireReadError : public std::runtime_error {
  public:
    WireReadError(const WirePath& path, const std::string& description);
    const std::string& path() const { return path_; }
    const std::string& description() const { return description_; }

  private:
    std::string path_;
    std::string description_;
};

// Parses one JSON text. Number literals whose value is exactly an integer within 64 bits
// ("2", "2.0", "1e3") become integers; every other number stays a double, so an integer
// reader can refuse it instead of truncating it. Nullopt when the text is not JSON (invalid
// UTF-8 included) or a number overflows a double.
std::optional<Json> parseWireJson(std::string_view text);

// The exact 64-bit integer value of a JSON number literal, or nullopt when it has a
// fractional part or does not fit.
std::optional<int64_t> exactIntegerLiteral(std::string_view literal);

// A 32-bit float written in the shortest decimal form of the float itself ("0.1").
// Throws JsonEncodeError when it is not finite.
Json jsonFloat(float value);

// Wire<T>::write(value) gives the JSON value; Wire<T>::read(json, path) reads it or throws
// WireReadError. Records provide `template <class S, class V> static void fields(S&, V&&)`
// listing each member; enumerations with payloads are std::variants of such records, each
// with a static `key`.
template <class T>
struct Wire;

// Flags of a record that read as false when their member is missing or null.
struct FalseWhenMissing {};

namespace wire_detail {

[[noreturn]] void fail(const WirePath& path, const std::string& description);
const Json& requireObject(const Json& value, const WirePath& path);

template <class T>
concept Record = requires(T& t) {
    T::fields(t, [](const char*, auto&, auto...) {});
};

template <class T>
concept Validated = requires(const T& t, const WirePath& p) {
    T::validate(t, p);
};

}  // namespace wire_detail

template <>
struct Wire<int64_t> {
    static Json write(int64_t value) { return Json(value); }
    static int64_t read(const Json& value, const WirePath& path);
};

template <>
struct Wire<double> {
    static Json write(double value) { return jsonNumber(value); }
    static double read(const Json& value, const WirePath& path);
};

template <>
struct Wire<float> {
    static Json write(float value) { return jsonFloat(value); }
    static float read(const Json& value, const WirePath& path);
};

template <>
struct Wire<bool> {
    static Json write(bool value) { return Json(value); }
    static bool read(const Json& value, const WirePath& path);
};

template <>
struct Wire<std::string> {
    static Json write(const std::string& value) { return Json(value); }
    static std::string read(const Json& value, const WirePath& path);
};

// Raw bytes travel as standard base64 text.
template <>
struct Wire<std::vector<uint8_t>> {
    static Json write(const std::vector<uint8_t>& value);
    static std::vector<uint8_t> read(const Json& value, const WirePath& path);
};

// An element of a list of optional values: an absent element is null and keeps its place.
template <class T>
struct Wire<std::optional<T>> {
    static Json write(const std::optional<T>& value) {
        return value ? Wire<T>::write(*value) : Json(nullptr);
    }
    static std::optional<T> read(const Json& value, const WirePath& path) {
        if (value.is_null()) return std::nullopt;
        return Wire<T>::read(value, path);
    }
};

template <class T>
struct Wire<std::vector<T>> {
    static Json write(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& value : values) out.push_back(Wire<T>::write(value));
        return out;
    }
    static std::vector<T> read(const Json& value, const WirePath& path) {
        if (!value.is_array()) wire_detail::fail(path, "expected a list");
        std::vector<T> out;
        out.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            out.push_back(Wire<T>::read(value[i], path.element(i)));
        return out;
    }
};

// A map from integer to optional double: members named by the key in decimal digits.
template <>
struct Wire<std::map<int64_t, std::optional<double>>> {
    static Json write(const std::map<int64_t, std::optional<double>>& values);
    static std::map<int64_t, std::optional<double>> read(const Json& value, const WirePath& path);
};

namespace wire_detail {

struct FieldWriter {
    Json& out;
    template <class T>
    void operator()(const char* key, const T& value) {
        out[key] = Wire<T>::write(value);
    }
    template <class T>
    void operator()(const char* key, const std::optional<T>& value) {
        if (value) out[key] = Wire<T>::write(*value);
    }
    void operator()(const char* key, const bool& value, FalseWhenMissing) { out[key] = value; }
};

struct FieldReader {
    const Json& in;
    const WirePath& path;
    template <class T>
    void operator()(const char* key, T& value) {
        const WirePath here = path.member(key);
        const Json* member = presentMember(in, key);
        if (!member) fail(here, "required member is missing or null");
        value = Wire<T>::read(*member, here);
    }
    template <class T>
    void operator()(const char* key, std::optional<T>& value) {
        const Json* member = presentMember(in, key);
        if (!member) {
            value.reset();
            return;
        }
        value = Wire<T>::read(*member, path.member(key));
    }
    void operator()(const char* key, bool& value, FalseWhenMissing) {
        const Json* member = presentMember(in, key);
        value = member ? Wire<bool>::read(*member, path.member(key)) : false;
    }
};

}  // namespace wire_detail

template <wire_detail::Record T>
struct Wire<T> {
    static Json write(const T& value) {
        Json out = Json::object();
        T::fields(value, wire_detail::FieldWriter{out});
        return out;
    }
    static T read(const Json& value, const WirePath& path) {
        const Json& object = wire_detail::requireObject(value, path);
        T out{};
        T::fields(out, wire_detail::FieldReader{object, path});
        if constexpr (wire_detail::Validated<T>) T::validate(out, path);
        return out;
    }
};

// The room stage's records keep their own JSON form; the link carries them as they are.
template <class T>
struct RoomRecordWire {
    static Json write(const T& value) { return value.toJson(); }
    static T read(const Json& value, const WirePath& path) {
        auto out = T::fromJson(value);
        if (!out) wire_detail::fail(path, "not a readable record");
        return *out;
    }
};
template <>
struct Wire<Point3> : RoomRecordWire<Point3> {};
template <>
struct Wire<Seat> : RoomRecordWire<Seat> {};
template <>
struct Wire<RowPlace> : RoomRecordWire<RowPlace> {};
template <>
struct Wire<RoomState> : RoomRecordWire<RoomState> {};

// An enumeration with payloads: {"caseName": {payload members}}. Reading keeps only members
// named exactly like a case; exactly one must remain and its value must be an object.
template <class... Cases>
struct Wire<std::variant<Cases...>> {
    using Value = std::variant<Cases...>;

    static Json write(const Value& value) {
        return std::visit(
            [](const auto& payload) {
                using Case = std::decay_t<decltype(payload)>;
                Json out = Json::object();
                out[Case::caseName] = Wire<Case>::write(payload);
                return out;
            },
            value);
    }

    static Value read(const Json& value, const WirePath& path) {
        const Json& object = wire_detail::requireObject(value, path);
        static constexpr const char* keys[] = {Cases::caseName...};
        size_t found = sizeof...(Cases);
        const Json* payload = nullptr;
        for (auto it = object.begin(); it != object.end(); ++it) {
            for (size_t i = 0; i < sizeof...(Cases); ++i) {
                if (it.key() != keys[i]) continue;
                if (payload) wire_detail::fail(path, "Invalid number of keys found, expected one.");
                found = i;
                payload = &it.value();
            }
        }
        if (!payload) wire_detail::fail(path, "Invalid number of keys found, expected one.");
        return readCase(found, *payload, path.member(keys[found]),
                        std::index_sequence_for<Cases...>{});
    }

  private:
    template <size_t... I>
    static Value readCase(size_t index, const Json& payload, const WirePath& path,
                          std::index_sequence<I...>) {
        Value out;
        auto readIf = [&]<size_t K>(std::integral_constant<size_t, K>) {
            if (index != K) return false;
            out = Value(std::in_place_index<K>,
                        Wire<std::variant_alternative_t<K, Value>>::read(payload, path));
            return true;
        };
        (readIf(std::integral_constant<size_t, I>{}) || ...);
        return out;
    }
};

// One JSON text of a value, compact, no line feed inside. Throws JsonEncodeError when a
// number is not finite.
template <class T>
std::string toWireText(const T& value) {
    return dumpCompact(Wire<T>::write(value));
}

// Reads one JSON text as a T; throws WireReadError when it does not read.
template <class T>
T fromWireText(std::string_view text) {
    auto json = parseWireJson(text);
    if (!json) throw WireReadError(WirePath{}, "not valid JSON");
    return Wire<T>::read(*json, WirePath{});
}

// Reads one JSON text as a T; nullopt when it does not read.
template <class T>
std::optional<T> tryFromWireText(std::string_view text) {
    try {
        return fromWireText<T>(text);
    } catch (const WireReadError&) {
        return std::nullopt;
    }
}

}  // namespace ondrel
