// The drift log writer against real files in a private temporary folder.

#include "core/engine/debug_log_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class DebugLogWriterTest : public ::testing::Test {
  protected:
    DebugLogWriterTest() {
        char pattern[] = "/tmp/ondrel-drift.XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    ~DebugLogWriterTest() override { fs::remove_all(dir_); }

    static std::string read(const std::string& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string dir_;
};

TEST_F(DebugLogWriterTest, CreatesAppendsAndContinuesAfterClose) {
    const std::string path = dir_ + "/drift.csv";
    {
        DebugLogWriter first(path);
        EXPECT_FALSE(fs::exists(path));  // nothing touches the disk before the first line
        first.append("a,1\n");
        first.append("b,2\n");
        first.close();
        EXPECT_EQ(read(path), "a,1\nb,2\n");
        first.append("c,3\n");  // after close: opened again, at its end
        first.close();
    }
    DebugLogWriter second(path);
    second.append("d,4\n");
    second.append("no line ending");
    second.close();
    EXPECT_EQ(read(path), "a,1\nb,2\nc,3\nd,4\nno line ending");
}

TEST_F(DebugLogWriterTest, LinesQueuedBeforeDestructionAreWritten) {
    const std::string path = dir_ + "/drift.csv";
    {
        DebugLogWriter writer(path);
        for (int i = 0; i < 1000; ++i) writer.append(std::to_string(i) + "\n");
    }
    const std::string text = read(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
    EXPECT_EQ(text.substr(text.size() - 4), "999\n");
}

TEST_F(DebugLogWriterTest, GivesUpForGoodWhenTheFolderIsMissing) {
    const std::string folder = dir_ + "/Desktop";
    const std::string path = folder + "/drift.csv";
    DebugLogWriter writer(path);
    writer.append("lost\n");
    writer.close();
    fs::create_directory(folder);  // too late: the writer gave up
    writer.append("also lost\n");
    writer.close();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DebugLogWriterTest, ALinkAtThePathIsNotFollowed) {
    const std::string target = dir_ + "/elsewhere";
    { std::ofstream(target) << "keep"; }
    const std::string path = dir_ + "/drift.csv";
    fs::create_symlink(target, path);
    DebugLogWriter writer(path);
    writer.append("x\n");
    writer.close();
    EXPECT_EQ(read(target), "keep");
}

TEST_F(DebugLogWriterTest, DefaultPathPrefersTheDesktopFolder) {
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);

    // Neither folder: the plain Desktop path (which will never open).
    EXPECT_EQ(DebugLogWriter::defaultPath(), dir_ + "/Desktop/ondrel-drift.csv");
    // The XDG desktop folder when there is no Desktop.
    fs::create_directories(dir_ + "/config");
    fs::create_directories(dir_ + "/Bureau");
    std::ofstream(dir_ + "/config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(DebugLogWriter::defaultPath(), dir_ + "/Bureau/ondrel-drift.csv");
    fs::create_directories(dir_ + "/Desktop");
    EXPECT_EQ(DebugLogWriter::defaultPath(), dir_ + "/Desktop/ondrel-drift.csv");

    if (oldHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    if (oldConfig) {
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace ondrel
