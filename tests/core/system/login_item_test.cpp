#include "core/system/login_item.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

TEST(AutostartLoginItem, RegistersAndUnregisters) {
    char pattern[] = "/tmp/ondrel-li-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    AutostartLoginItem item(dir / "autostart", "/opt/my apps/ondrel$1");
    item.registerItem();
    std::ifstream in(item.entryPath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Exec=env ONDREL_LOGIN_LAUNCH=1 \"/opt/my apps/ondrel\\$1\"\n"),
              std::string::npos);
    item.registerItem();  // again: replaced, not duplicated
    item.unregisterItem();
    EXPECT_FALSE(fs::exists(item.entryPath()));
    item.unregisterItem();  // nothing there: fine

    // A folder that cannot be made is an error with a reason.
    std::ofstream(dir / "file") << "x";
    AutostartLoginItem blocked(dir / "file" / "autostart", "/bin/true");
    EXPECT_THROW(blocked.registerItem(), LoginItemError);
    fs::remove_all(dir);
}

TEST(AutostartLoginItem, ALinkPlantedInTheFolderRedirectsNothing) {
    char pattern[] = "/tmp/ondrel-li-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path folder = dir / "autostart";
    fs::create_directories(folder);
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    // Links at the names a temporary file might take, and at the entry itself.
    for (const char* name : {".ondrel.desktop.tmp", ".ondrel.desktop.new", "ondrel.desktop"}) {
        fs::create_symlink(victim, folder / name);
    }
    AutostartLoginItem item(folder, "/usr/bin/ondrel");
    item.registerItem();
    std::ifstream in(victim);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(item.entryPath())));
    struct stat st {};
    ASSERT_EQ(::stat(item.entryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    fs::remove_all(dir);
}

TEST(AutostartLoginItem, WithoutHomeTheFolderComesFromThePasswordDatabase) {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = home ? home : "", savedConfig = config ? config : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AutostartLoginItem::defaultFolder(), fs::path(entry->pw_dir) / ".config/autostart");
    if (home) ::setenv("HOME", savedHome.c_str(), 1);
    if (config) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
}

}  // namespace
}  // namespace ondrel
