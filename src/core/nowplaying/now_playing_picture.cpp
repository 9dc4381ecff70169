#include "core/nowplaying/now_playing_picture.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/crypto/base64.h"

namespace ondrel {

using nlohmann::json;

namespace {

std::string text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> number(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

class TextCursor {
  public:
    explicit TextCursor(std::string_view text) : text_(text) {}
    // Exactly `count` digits.
    std::optional<int> digits(int count) {
        if (at_ + count > text_.size()) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text_[at_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at_ += count;
        return value;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool takeAnyOf(std::string_view set) {
        if (at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos) {
            ++at_;
            return true;
        }
        return false;
    }
    bool nextIsDigit() const {
        return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9';
    }
    bool done() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

std::optional<double> parseInternetDate(std::string_view value) {
    TextCursor c(value);
    const auto year = c.digits(4);
    if (!year || !c.take('-')) return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.take('-')) return std::nullopt;
    const auto day = c.digits(2);
    if (!day || !c.takeAnyOf("Tt")) return std::nullopt;
    const auto hour = c.digits(2);
    if (!hour || !c.take(':')) return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute || !c.take(':')) return std::nullopt;
    const auto second = c.digits(2);
    if (!second) return std::nullopt;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*month < 1 || *month > 12 || *day < 1 || *day > monthDays[*month - 1] || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    double fraction = 0;
    if (c.take('.')) {
        if (!c.nextIsDigit()) return std::nullopt;
        double scale = 0.1;
        while (c.nextIsDigit()) {
            fraction += scale * *c.digits(1);
            scale /= 10;
        }
    }
    int offsetSeconds = 0;
    if (!c.takeAnyOf("Zz")) {
        int sign = 0;
        if (c.take('+')) {
            sign = 1;
        } else if (c.take('-')) {
            sign = -1;
        } else {
            return std::nullopt;
        }
        const auto offsetHours = c.digits(2);
        if (!offsetHours || !c.take(':')) return std::nullopt;
        const auto offsetMinutes = c.digits(2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        offsetSeconds = sign * (*offsetHours * 3600 + *offsetMinutes * 60);
    }
    if (!c.done()) return std::nullopt;
    const int64_t days =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSeconds;
    return static_cast<double>(seconds) + fraction;
}

}  // namespace

double NowPlayingPicture::systemWallClock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

NowPlayingPicture::NowPlayingPicture(ArtworkStage::FolderSource artworkFolder, WallClock now)
    : artwork_(std::move(artworkFolder)), now_(std::move(now)) {}

std::optional<double> NowPlayingPicture::timestamp(const json& value) {
    if (value.is_number()) {
        const double seconds = value.get<double>();
        return std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
    }
    if (value.is_string()) return parseInternetDate(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<std::optional<NowPlayingInfo>> NowPlayingPicture::handle(std::string_view line) {
    if (line.empty()) return std::nullopt;
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto payloadIt = object.find("payload");
    const json& payload = payloadIt != object.end() && payloadIt->is_object() ? *payloadIt : object;
    const auto diffIt = object.find("diff");
    if (diffIt != object.end() && diffIt->is_boolean() && diffIt->get<bool>()) {
        mergeDiff(payload);
    } else {
        merged_ = payload;
        // A new track with the same art keeps its staged file rather than writing it again.
        if (!payload.contains("artworkData")) artwork_.forget();
    }
    if (payload.contains("artworkData")) stageArtwork();
    NowPlayingInfo info = record();
    if (!info.hasTrack()) return std::optional<NowPlayingInfo>();
    return std::optional<NowPlayingInfo>(std::move(info));
}

void NowPlayingPicture::mergeDiff(const json& payload) {
    const auto playing = payload.find("playing");
    if (playing != payload.end() && playing->is_boolean() && !payload.contains("elapsedTime") &&
        !payload.contains("timestamp")) {
        // The position where a pause began; both ways the position's moment is renewed.
        const double now = now_();
        const auto wasPlaying = merged_.find("playing");
        const auto since = merged_.find("timestamp");
        const std::optional<double> elapsed = number(merged_, "elapsedTime");
        if (wasPlaying != merged_.end() && wasPlaying->is_boolean() && wasPlaying->get<bool>() &&
            !playing->get<bool>() && elapsed && since != merged_.end()) {
            if (const auto at = timestamp(*since)) {
                merged_["elapsedTime"] = *elapsed + std::max(0.0, now - *at);
            }
        }
        merged_["timestamp"] = now;
    }
    for (const auto& [key, value] : payload.items()) {
        if (value.is_null()) {
            merged_.erase(key);
        } else {
            merged_[key] = value;
        }
    }
}

void NowPlayingPicture::stageArtwork() {
    const auto data = merged_.find("artworkData");
    std::optional<std::vector<uint8_t>> bytes;
    if (data != merged_.end() && data->is_string()) {
        bytes = base64Decode(data->get_ref<const std::string&>());
    }
    if (!bytes || bytes->empty() || !artwork_.stage(*bytes)) artwork_.forget();
}

NowPlayingInfo NowPlayingPicture::record() const {
    NowPlayingInfo info;
    info.title = text(merged_, "title");
    info.artist = text(merged_, "artist");
    info.album = text(merged_, "album");
    info.bundleID = text(merged_, "bundleIdentifier");
    const auto playing = merged_.find("playing");
    info.playing = playing != merged_.end() && playing->is_boolean() && playing->get<bool>();
    info.artworkFile = artwork_.current();
    info.duration = number(merged_, "duration");
    info.elapsed = number(merged_, "elapsedTime");
    if (const auto at = merged_.find("timestamp"); at != merged_.end()) {
        info.elapsedAt = timestamp(*at);
    }
    return info;
}

}  // namespace ondrel
