// The RAOP sink module's arguments, read back by PipeWire's own properties parser: every value
// comes back as given, and a receiver's name or password cannot set properties of its own.

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <string>

#include "platform/audio/linux/raop_sink.h"

namespace ondrel {
namespace {

std::string valueOf(pw_properties* props, const char* key) {
    const char* value = pw_properties_get(props, key);
    return value ? value : "<absent>";
}

TEST(RaopModuleArguments, ParseBackToTheSetupWhateverTheNamesHold) {
    pw_init(nullptr, nullptr);
    RaopSinkSetup setup;
    setup.host = "127.0.0.1";
    setup.port = 5123;
    setup.transport = "tcp";
    setup.encryption = "RSA";
    setup.password = "p\"w\\d } raop.hostname=10.9.9.9";
    setup.nodeName = "com.quennet.ondrel.airplay.Kitchen";
    setup.description = "Kitchen\" raop.port=1 node.name=\"evil";
    setup.senderName = "Ondrel on {desk}";
    setup.remote = "/tmp/pw.abc/pipewire-0";
    pw_properties* props = pw_properties_new_string(raopModuleArguments(setup).c_str());
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(valueOf(props, "raop.hostname"), "127.0.0.1");
    EXPECT_EQ(valueOf(props, "raop.port"), "5123");
    EXPECT_EQ(valueOf(props, "raop.transport"), "tcp");
    EXPECT_EQ(valueOf(props, "raop.encryption.type"), "RSA");
    EXPECT_EQ(valueOf(props, "raop.audio.codec"), "PCM");
    EXPECT_EQ(valueOf(props, "raop.latency.ms"), "500");
    EXPECT_EQ(valueOf(props, "raop.password"), *setup.password);
    EXPECT_EQ(valueOf(props, "node.name"), setup.nodeName);
    EXPECT_EQ(valueOf(props, "node.description"), setup.description);
    EXPECT_EQ(valueOf(props, "remote.name"), setup.remote);
    pw_properties_free(props);

    // No password: none is sent.
    setup.password.reset();
    props = pw_properties_new_string(raopModuleArguments(setup).c_str());
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(valueOf(props, "raop.password"), "<absent>");
    pw_properties_free(props);
}

}  // namespace
}  // namespace ondrel
