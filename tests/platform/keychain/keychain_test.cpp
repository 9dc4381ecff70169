#include "platform/keychain/keychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/keychain/linux/secret_service_keychain.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

TEST(MemoryKeychain, StoresByServiceAndAccount) {
    MemoryKeychain keychain;
    keychain.set("Ondrel AirPlay credential", "r1", "one");
    keychain.set("Ondrel AirPlay password", "r1", "two");
    keychain.set("Ondrel AirPlay credential", "r1", "three");
    EXPECT_EQ(keychain.get("Ondrel AirPlay credential", "r1"), "three");
    EXPECT_EQ(keychain.get("Ondrel AirPlay password", "r1"), "two");
    EXPECT_FALSE(keychain.get("Ondrel AirPlay credential", "r2"));
    EXPECT_TRUE(keychain.remove("Ondrel AirPlay credential", "r1"));
    EXPECT_FALSE(keychain.remove("Ondrel AirPlay credential", "r1"));
    EXPECT_EQ(keychain.count(), 1u);

    keychain.setAvailable(false);
    EXPECT_THROW(keychain.set("s", "a", "x"), KeychainError);
    EXPECT_THROW(keychain.get("Ondrel AirPlay password", "r1"), KeychainError);
    keychain.setAvailable(true);
    EXPECT_FALSE(keychain.get("s", "a"));
}

// With no session bus to talk to, nothing is stored anywhere and every call says so clearly.
TEST(SecretServiceKeychain, RefusesWhenNoSecretServiceAnswers) {
    char pattern[] = "/tmp/okc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    setenv("DBUS_SESSION_BUS_ADDRESS", (std::string("unix:path=") + pattern + "/no-bus").c_str(),
           1);
    setenv("HOME", pattern, 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    unsetenv("SECRET_BACKEND");

    SecretServiceKeychain keychain;
    try {
        keychain.set("Ondrel AirPlay credential", "receiver-1", "pairing-secret");
        FAIL() << "storing succeeded without a secret store";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.code(), KeychainError::Code::unavailable);
        EXPECT_NE(std::string(error.what()).find("no secret store is available"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW(keychain.get("Ondrel AirPlay credential", "receiver-1"), KeychainError);
    EXPECT_THROW(keychain.remove("Ondrel AirPlay credential", "receiver-1"), KeychainError);
    EXPECT_TRUE(fs::is_empty(home)) << "something was written under the home folder";
    fs::remove_all(home);
}

}  // namespace
}  // namespace ondrel
