// The remembered device volumes: the first levels of a device in a run stay, an earlier run's
// give way to the device's own, and the stored record is read entry by entry, a bad entry
// costing only itself.

#include "core/engine/device_volume_memory.h"

#include <gtest/gtest.h>

#include "platform/defaults/defaults.h"

namespace ondrel::testkit {
namespace {

TEST(DeviceVolumeMemory, KeepsTheFirstLevelsAndWritesThrough) {
    MemoryDefaults store;
    DeviceVolumeMemory memory;
    memory.keepIn(store);
    const DeviceVolumeLevels own{{0, 0.35f}, {1, 0.35f}, {2, 0.3f}};
    memory.remember("usb", own);
    memory.remember("usb", {{0, 1.0f}});  // the rows' volume, later: not the user's
    ASSERT_TRUE(memory.find("usb"));
    EXPECT_EQ(*memory.find("usb"), own);

    DeviceVolumeMemory next;  // the next launch
    next.keepIn(store);
    ASSERT_TRUE(next.find("usb"));
    EXPECT_EQ(*next.find("usb"), own);
    next.forget("usb");
    EXPECT_FALSE(store.object(DeviceVolumeMemory::kSettingsKey));
}

TEST(DeviceVolumeMemory, AnEarlierRunsLevelsGiveWayToTheDevicesOwnWhenASlotTakesIt) {
    MemoryDefaults store;
    {
        DeviceVolumeMemory crashed;  // a run that ended while the headphones were away
        crashed.keepIn(store);
        crashed.remember("headphones", {{0, 0.35f}});
    }
    DeviceVolumeMemory memory;
    memory.keepIn(store);
    ASSERT_TRUE(memory.find("headphones"));
    const DeviceVolumeLevels usersSince{{0, 0.6f}};
    memory.remember("headphones", usersSince);
    memory.remember("headphones", {{0, 1.0f}});  // the rows' volume: the first of this run stays
    EXPECT_EQ(*memory.find("headphones"), usersSince);

    DeviceVolumeMemory next;
    next.keepIn(store);
    ASSERT_TRUE(next.find("headphones"));
    EXPECT_EQ(*next.find("headphones"), usersSince) << "written through";
}

TEST(DeviceVolumeMemory, ABadStoredEntryCostsOnlyItself) {
    MemoryDefaults store;
    store.set(DeviceVolumeMemory::kSettingsKey, DefaultsValue::parse(R"({
        "good": [[0, 0.5], [1, 0.25]],
        "loud": [[0, 1.5]],
        "text": [[0, "half"]],
        "element": [[-1, 0.5]],
        "flat": [0.5],
        "none": []
    })"));
    DeviceVolumeMemory memory;
    memory.keepIn(store);
    EXPECT_EQ(memory.uids(), std::vector<std::string>{"good"});
    EXPECT_EQ(*memory.find("good"), (DeviceVolumeLevels{{0, 0.5f}, {1, 0.25f}}));
}

}  // namespace
}  // namespace ondrel::testkit
