#include "core/system/login_item.h"

#include <gtest/gtest.h>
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
    EXPECT_NE(text.str().find("Exec=\"/opt/my apps/ondrel\\$1\"\n"), std::string::npos);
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

}  // namespace
}  // namespace ondrel
