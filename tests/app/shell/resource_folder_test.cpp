#include "app/shell/resource_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// An installed tree: <root>/bin and the given folders in <root>/share/ondrel.
TEST(ResourceFolder, FoundBesideAnInstalledExecutableWhateverItShips) {
    const struct {
        const char* tree;
        std::vector<std::string> shared;
        bool found;
    } cases[] = {
        {"with its own fonts", {"fonts", "icons", "translations"}, true},
        {"fonts from the system's packages", {"icons", "translations", "guest"}, true},
        {"translations only", {"translations"}, true},
        {"nothing of its own", {"guest"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        std::string pattern = (fs::temp_directory_path() / "ondrel-resources.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path root = pattern;
        fs::create_directories(root / "bin");
        for (const std::string& folder : c.shared)
            fs::create_directories(root / "share" / "ondrel" / folder);

        const std::optional<fs::path> found = locateResources(root / "bin");
        EXPECT_EQ(found.has_value(), c.found);
        if (found && c.found) {
            EXPECT_EQ(*found, fs::canonical(root / "share" / "ondrel"));
        }
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace ondrel
