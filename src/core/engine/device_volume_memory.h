#pragma once
// The volume and balance each output device had before sending first changed it, by device
// UID, until they are put back: when the last slot lets the device go while it is present.
// An entry outlives an unplugging, so a device that comes back while sending is not taken at
// the volume the rows gave it. An entry an earlier run left for a device that was absent at
// launch gives way to the levels the device has when a slot next takes it: the user may have
// set it since, and the old levels would be put back over theirs. With a store, every change is
// written through under "savedDeviceVolumes", so that a run that ended without putting them back (a
// crash) has them put back at the next launch. Main thread.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine/audio_devices.h"

namespace ondrel {

class Defaults;

class DeviceVolumeMemory {
  public:
    static constexpr const char* kSettingsKey = "savedDeviceVolumes";

    // Takes what the store holds (a bad entry costs only itself) and writes through from now.
    void keepIn(Defaults& store);

    const DeviceVolumeLevels* find(const std::string& uid) const;
    // Keeps the levels unless the device has an entry of this run already (the first ones are
    // the user's).
    void remember(const std::string& uid, DeviceVolumeLevels levels);
    void forget(const std::string& uid);
    std::vector<std::string> uids() const;

  private:
    void save();
    std::map<std::string, DeviceVolumeLevels> entries_;
    // Entries read from the store, not yet taken again in this run.
    std::set<std::string> inherited_;
    Defaults* store_ = nullptr;
};

}  // namespace ondrel
