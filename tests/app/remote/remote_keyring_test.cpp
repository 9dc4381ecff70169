// Paired phones with their tokens in a real gnome-keyring on a private session bus.

#include <gtest/gtest.h>

#include "app/remote/remote_store.h"
#include "platform/defaults/defaults.h"
#include "platform/keychain/linux/secret_service_keychain.h"
#include "platform/keychain/private_keyring.h"
#include "platform/process/child_process.h"
#include "support/required_tool.h"

namespace ondrel {
namespace {

TEST(RemoteKeyringTest, TokenIsFoundUntilTheSecretIsCleared) {
    for (const char* tool :
         {"/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-daemon", "/usr/bin/secret-tool"}) {
        if (!std::filesystem::exists(tool)) SKIP_OR_FAIL_WITHOUT(tool);
    }
    testkit::PrivateKeyring keyring;
    struct Stop {
        testkit::PrivateKeyring& keyring;
        ~Stop() { keyring.stop(); }
    } stop{keyring};
    ASSERT_TRUE(keyring.start());
    setenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().c_str(), 1);
    unsetenv("SECRET_BACKEND");
    SecretServiceKeychain keychain;
    ASSERT_TRUE(testkit::PrivateKeyring::waitFor([&] {
        try {
            keychain.get("ondrel-test", "ready");
            return true;
        } catch (const KeychainError&) {
            return false;
        }
    }));
    MemoryDefaults defaults;
    RemoteStore store(defaults, keychain);
    store.setToken("dG9rZW4tYnl0ZXMtaW4tYmFzZTY0LXRleHQtZm9ybS0xMjM=", "phone-A", "Ana");
    EXPECT_EQ(store.token("phone-A", store.now()),
              "dG9rZW4tYnl0ZXMtaW4tYmFzZTY0LXRleHQtZm9ybS0xMjM=");
    ASSERT_EQ(store.pairedPhones().size(), 1u);

    SpawnOptions clear;
    clear.executable = "/usr/bin/secret-tool";
    clear.arguments = {"clear", "service", RemoteStore::keychainService, "account", "phone-A"};
    ASSERT_TRUE(runProcess(clear).status.success());
    EXPECT_TRUE(store.pairedPhones().empty());
    EXPECT_FALSE(store.token("phone-A", store.now()));
}

}  // namespace
}  // namespace ondrel
