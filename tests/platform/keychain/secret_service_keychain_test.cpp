// The keychain against a real gnome-keyring on a private session bus.
#include "platform/keychain/linux/secret_service_keychain.h"

#include <gtest/gtest.h>

#include "platform/keychain/private_keyring.h"

namespace ondrel {
namespace {

using testkit::PrivateKeyring;

class SecretServiceKeychainTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        keyring_ = new PrivateKeyring;
        ASSERT_TRUE(keyring_->start()) << "could not start a private session bus and keyring";
        setenv("DBUS_SESSION_BUS_ADDRESS", keyring_->address().c_str(), 1);
        unsetenv("SECRET_BACKEND");
        SecretServiceKeychain probe;
        std::string lastError;
        const bool ready = PrivateKeyring::waitFor([&] {
            try {
                probe.get("ondrel-test", "ready");
                return true;
            } catch (const KeychainError& error) {
                lastError = error.what();
                return false;
            }
        });
        ASSERT_TRUE(ready) << "the keyring never answered on " << keyring_->address() << ": "
                           << lastError;
    }
    static void TearDownTestSuite() {
        if (keyring_) keyring_->stop();
        delete keyring_;
        keyring_ = nullptr;
    }

    static PrivateKeyring* keyring_;
    SecretServiceKeychain keychain;
};

PrivateKeyring* SecretServiceKeychainTest::keyring_ = nullptr;

TEST_F(SecretServiceKeychainTest, StoresReadsReplacesAndRemoves) {
    const std::string service = "Ondrel AirPlay credential";
    const std::string secret = "pk:00ff\xC3\xA9:\xE2\x82\xAC-long-term";  // any UTF-8 text
    keychain.set(service, "receiver-1", secret);
    EXPECT_EQ(keychain.get(service, "receiver-1"), secret);
    EXPECT_FALSE(keychain.get(service, "receiver-2"));
    EXPECT_FALSE(keychain.get("Ondrel AirPlay password", "receiver-1"));

    keychain.set(service, "receiver-1", "replaced");
    EXPECT_EQ(keychain.get(service, "receiver-1"), "replaced");

    EXPECT_TRUE(keychain.remove(service, "receiver-1"));
    EXPECT_FALSE(keychain.get(service, "receiver-1"));
    EXPECT_FALSE(keychain.remove(service, "receiver-1"));
}

}  // namespace
}  // namespace ondrel
