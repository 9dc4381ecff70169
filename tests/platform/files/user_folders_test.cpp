#include "platform/files/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/required_tool.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// Sets variables for one scope (unset when absent) and puts them back afterwards.
class ScopedEnvironment {
  public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(UserFolders, XdgFoldersThenTheHomeFolderThenThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const fs::path databaseHome = entry->pw_dir;
    struct Row {
        const char* what;
        std::optional<std::string> home, config, cache;
        fs::path wantConfig, wantCache;
    };
    const Row rows[] = {
        {"XDG folders", "/home/a", "/x/config", "/x/cache", "/x/config", "/x/cache"},
        {"relative XDG folders are ignored", "/home/a", "rel/config", "", "/home/a/.config",
         "/home/a/.cache"},
        {"HOME unset", std::nullopt, std::nullopt, std::nullopt, databaseHome / ".config",
         databaseHome / ".cache"},
        {"HOME relative", "home/a", std::nullopt, std::nullopt, databaseHome / ".config",
         databaseHome / ".cache"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnvironment environment;
        environment.set("HOME", row.home);
        environment.set("XDG_CONFIG_HOME", row.config);
        environment.set("XDG_CACHE_HOME", row.cache);
        EXPECT_EQ(userConfigFolder(), row.wantConfig);
        EXPECT_EQ(userCacheFolder(), row.wantCache);
    }
}

// A user whom the password database does not know, with HOME unset: an error that says so,
// never "/" or "/tmp". Becoming another user needs root, which the test machines have.
TEST(UserFolders, WithoutAnyHomeFolderThereIsAClearError) {
    if (::geteuid() != 0) SKIP_OR_FAIL_WITHOUT("only root can become a user without a home folder");
    uid_t stranger = 54321;
    while (::getpwuid(stranger)) ++stranger;
    EXPECT_EXIT(
        {
            ::unsetenv("HOME");
            ::unsetenv("XDG_CONFIG_HOME");
            if (::setuid(stranger) != 0) std::_Exit(2);
            try {
                userConfigFolder();
            } catch (const HomeFolderError& error) {
                std::fputs(error.what(), stderr);
                std::_Exit(0);
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "cannot find your home folder: HOME is not set");
}

}  // namespace
}  // namespace ondrel
