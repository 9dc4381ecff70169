#pragma once
// Which MPRIS player the adapter follows: the playing one that started playing last, else the
// one whose state changed last. The adapter tells it of every change it hears, in order.
// One thread.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ondrel {

class PlayerChoice {
  public:
    // A change heard from `instance`; `playing` is its status now.
    void heard(const std::string& instance, bool playing);
    // Only these players are still there.
    void keepOnly(const std::set<std::string>& instances);
    std::optional<std::string> followed() const;

  private:
    struct Player {
        bool playing = false;
        uint64_t changed = 0;         // the order of its last change
        uint64_t startedPlaying = 0;  // the order of its last start
    };
    std::map<std::string, Player> players_;
    uint64_t order_ = 0;
};

// A player instance as playerctl names it (an MPRIS bus name's suffix): letters, digits, '.',
// '_' and '-', not starting with '-' or '.', at most 255 characters.
bool isPlayerInstance(const std::string& text);

}  // namespace ondrel
