#include "core/engine/device_volume_memory.h"

#include <cmath>

#include "platform/defaults/defaults.h"

namespace ondrel {

namespace {

constexpr uint32_t kMostElement = 64;

// [[element, scalar], ...]; none when any pair does not read.
std::optional<DeviceVolumeLevels> levelsFrom(const DefaultsValue& value) {
    if (!value.is_array() || value.empty()) return std::nullopt;
    DeviceVolumeLevels levels;
    for (const DefaultsValue& pair : value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
            !pair[1].is_number()) {
            return std::nullopt;
        }
        const auto element = pair[0].get<uint64_t>();
        const double scalar = pair[1].get<double>();
        if (element > kMostElement || !std::isfinite(scalar) || scalar < 0 || scalar > 1) {
            return std::nullopt;
        }
        levels.push_back({static_cast<uint32_t>(element), static_cast<float>(scalar)});
    }
    return levels;
}

}  // namespace

void DeviceVolumeMemory::keepIn(Defaults& store) {
    store_ = &store;
    if (const auto stored = store.dictionary(kSettingsKey)) {
        for (const auto& [uid, value] : *stored) {
            if (entries_.count(uid)) continue;
            if (auto levels = levelsFrom(value)) {
                entries_[uid] = std::move(*levels);
                inherited_.insert(uid);
            }
        }
    }
    save();
}

const DeviceVolumeLevels* DeviceVolumeMemory::find(const std::string& uid) const {
    auto it = entries_.find(uid);
    return it == entries_.end() ? nullptr : &it->second;
}

void DeviceVolumeMemory::remember(const std::string& uid, DeviceVolumeLevels levels) {
    if (levels.empty() || (entries_.count(uid) && !inherited_.contains(uid))) return;
    inherited_.erase(uid);
    entries_[uid] = std::move(levels);
    save();
}

void DeviceVolumeMemory::forget(const std::string& uid) {
    inherited_.erase(uid);
    if (entries_.erase(uid)) save();
}

std::vector<std::string> DeviceVolumeMemory::uids() const {
    std::vector<std::string> out;
    for (const auto& [uid, levels] : entries_) out.push_back(uid);
    return out;
}

void DeviceVolumeMemory::save() {
    if (!store_) return;
    if (entries_.empty()) {
        store_->remove(kSettingsKey);
    } else {
        DefaultsDictionary all;
        for (const auto& [uid, levels] : entries_) {
            DefaultsValue list = DefaultsValue::array();
            for (const DeviceVolumeLevel& level : levels) {
                list.push_back(DefaultsValue::array({level.element, level.scalar}));
            }
            all[uid] = std::move(list);
        }
        store_->set(kSettingsKey, DefaultsValue(std::move(all)));
    }
    // Written before the device is changed: a crash right after must still find it.
    store_->flush();
}

}  // namespace ondrel
