#include <gtest/gtest.h>

#include "core/cast/cast_device.h"

namespace ondrel {
namespace {

using Txt = std::map<std::string, std::string>;

struct FromCase {
    const char* name;
    Txt txt;
    bool isDevice;
    std::string expectedName;
    std::optional<std::string> busyWith;
};

TEST(CastDeviceTest, BuildsFromTheTxtRecord) {
    const std::vector<FromCase> cases = {
        {"no id", {{"fn", "Kitchen"}}, false, "", std::nullopt},
        {"empty id", {{"id", ""}, {"fn", "Kitchen"}}, false, "", std::nullopt},
        {"plain", {{"id", "abc"}, {"fn", "Kitchen"}}, true, "Kitchen", std::nullopt},
        {"name of spaces", {{"id", "abc"}, {"fn", " \t "}}, true, "Instance-1", std::nullopt},
        {"name trimmed",
         {{"id", "abc"}, {"fn", "\u00A0 Living Room\t"}},
         true,
         "Living Room",
         std::nullopt},
        {"no name", {{"id", "abc"}}, true, "Instance-1", std::nullopt},
        {"busy",
         {{"id", "abc"}, {"fn", "K"}, {"st", "1"}, {"rs", "  Spotify "}},
         true,
         "K",
         "Spotify"},
        {"idle device with an app named",
         {{"id", "abc"}, {"fn", "K"}, {"st", "0"}, {"rs", "Spotify"}},
         true,
         "K",
         std::nullopt},
        {"busy but blank",
         {{"id", "abc"}, {"fn", "K"}, {"st", "1"}, {"rs", "  "}},
         true,
         "K",
         std::nullopt},
        {"no state", {{"id", "abc"}, {"fn", "K"}, {"rs", "Spotify"}}, true, "K", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = CastDevice::from("Instance-1", c.txt);
        ASSERT_EQ(device.has_value(), c.isDevice);
        if (!device) continue;
        EXPECT_EQ(device->id, "abc");
        EXPECT_EQ(device->name, c.expectedName);
        EXPECT_EQ(device->busyWith, c.busyWith);
        EXPECT_EQ(device->port, 8009);
        EXPECT_FALSE(device->host);
        EXPECT_FALSE(device->resolved());
    }
}

TEST(CastDeviceTest, ModelIsKeptAsItIsAndEqualityCoversEveryField) {
    const auto device = CastDevice::from("x", {{"id", "abc"}, {"md", " Chromecast Audio "}});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->model, " Chromecast Audio ");

    CastDevice busy = *device;
    busy.busyWith = "YouTube";
    EXPECT_NE(busy, *device);
    CastDevice resolved = *device;
    resolved.host = "192.168.1.20";
    EXPECT_TRUE(resolved.resolved());
    EXPECT_NE(resolved, *device);
    EXPECT_EQ(CastDevice(*device), *device);
}

}  // namespace
}  // namespace ondrel
