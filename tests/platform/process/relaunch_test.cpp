// The relaunch shell: it starts the program once, and only after the old process has ended;
// the program's path reaches it as an argument, never as script text.

#include "platform/process/relaunch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/child_process.h"
#include "support/wait.h"

namespace ondrel {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Relaunch, StartsTheProgramOnceAfterTheOldProcessEnds) {
    char pattern[] = "/tmp/ondrel-relaunch-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    // A name the shell would split or expand if it were read as script text.
    const std::filesystem::path program = dir / "new copy; $(touch injected)";
    const std::filesystem::path started = dir / "started";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\necho started >> '" << started.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    ChildProcess old = ChildProcess::spawn({.executable = "/bin/sleep", .arguments = {"30"}});
    ASSERT_TRUE(startAfterExit(old.pid(), program));
    // The waiter looks every 0.2 s; while the old process lives it must not start anything.
    ASSERT_FALSE(testkit::waitUntil([&] { return std::filesystem::exists(started); }, 0.6));

    old.terminate();
    ASSERT_TRUE(testkit::waitUntil([&] { return std::filesystem::exists(started); }, 10));
    ASSERT_TRUE(testkit::waitUntil([&] { return contents(started) == "started\n"; }, 2));
    EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
    std::filesystem::remove_all(dir);
}

TEST(Relaunch, RefusesWhatCannotBeWaitedFor) {
    EXPECT_FALSE(startAfterExit(0, "/bin/true"));
    EXPECT_FALSE(startAfterExit(::getpid(), ""));
}

TEST(Relaunch, TargetIsTheImageWhenOneRuns) {
    ::setenv("APPIMAGE", "/home/someone/Ondrel.AppImage", 1);
    EXPECT_EQ(relaunchTarget(), "/home/someone/Ondrel.AppImage");
    ::unsetenv("APPIMAGE");
    EXPECT_EQ(relaunchTarget(), std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace ondrel
