#include "core/nowplaying/player_choice.h"

#include <cctype>
#include <iterator>

namespace ondrel {

void PlayerChoice::heard(const std::string& instance, bool playing) {
    Player& player = players_[instance];
    ++order_;
    if (playing && !player.playing) player.startedPlaying = order_;
    player.playing = playing;
    player.changed = order_;
}

void PlayerChoice::keepOnly(const std::set<std::string>& instances) {
    std::erase_if(players_, [&](const auto& entry) { return !instances.contains(entry.first); });
}

std::optional<std::string> PlayerChoice::followed() const {
    const std::string* best = nullptr;
    const Player* bestPlayer = nullptr;
    for (const auto& [instance, player] : players_) {
        if (!player.playing) continue;
        if (!bestPlayer || player.startedPlaying > bestPlayer->startedPlaying) {
            best = &instance;
            bestPlayer = &player;
        }
    }
    if (best) return *best;
    for (const auto& [instance, player] : players_) {
        if (!bestPlayer || player.changed > bestPlayer->changed) {
            best = &instance;
            bestPlayer = &player;
        }
    }
    return best ? std::optional<std::string>(*best) : std::nullopt;
}

bool isPlayerInstance(const std::string& text) {
    if (text.empty() || text.size() > 255 || text[0] == '-' || text[0] == '.') return false;
    for (unsigned char c : text) {
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace ondrel
