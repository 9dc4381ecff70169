#include "platform/files/file_write.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class FileWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrel-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static unsigned modeOf(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : ~0u;
    }
    size_t entries() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(FileWriteTest, ReplacingWritesANewFileAndNeverThroughALink) {
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    const fs::path target = dir_ / "entry.desktop";
    fs::create_symlink(victim, target);

    std::string error;
    ASSERT_TRUE(replaceFileAtomically(target, "new text", 0640, &error)) << error;
    EXPECT_EQ(contents(victim), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(contents(target), "new text");
    EXPECT_EQ(modeOf(target), 0640u) << "the mode asked for, whatever the umask";

    ASSERT_TRUE(replaceFileAtomically(target, "", 0600, &error)) << error;
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entries(), 2u) << "no temporary file is left behind";

    // No folder: an error with a reason, nothing made.
    EXPECT_FALSE(replaceFileAtomically(dir_ / "missing" / "file", "x", 0600, &error));
    EXPECT_NE(error.find("temporary file"), std::string::npos);
}

TEST_F(FileWriteTest, ANewFileNeverReplacesAnything) {
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir_ / "link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    for (const char* name : {"victim", "link", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(createNewFile(dir_ / name, "x", 0600));
    }
    EXPECT_EQ(contents(victim), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

    ASSERT_TRUE(createNewFile(dir_ / "copy", "bytes\xff", 0600));
    EXPECT_EQ(contents(dir_ / "copy"), "bytes\xff");
    EXPECT_EQ(modeOf(dir_ / "copy"), 0600u);
}

TEST_F(FileWriteTest, FoldersAreMadePrivateAndAFileInTheWayIsAnError) {
    std::string error;
    ASSERT_TRUE(makeFolders(dir_ / "a" / "b", &error)) << error;
    EXPECT_EQ(modeOf(dir_ / "a"), 0700u);
    EXPECT_EQ(modeOf(dir_ / "a" / "b"), 0700u);
    EXPECT_TRUE(makeFolders(dir_ / "a" / "b"));

    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(makeFolders(dir_ / "file" / "sub", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(FileWriteTest, AnAppendOnlyFileAppendsAndRefusesALink) {
    {
        AppendOnlyFile log(dir_ / "log.csv");
        EXPECT_TRUE(log.append("a,1\n"));
        log.close();
        EXPECT_TRUE(log.append("b,2\n"));  // opened again, continued at the end
    }
    EXPECT_EQ(contents(dir_ / "log.csv"), "a,1\nb,2\n");

    std::ofstream(dir_ / "victim") << "keep";
    fs::create_symlink(dir_ / "victim", dir_ / "planted.csv");
    AppendOnlyFile planted(dir_ / "planted.csv");
    EXPECT_FALSE(planted.append("x"));
    EXPECT_EQ(contents(dir_ / "victim"), "keep");
}

}  // namespace
}  // namespace ondrel
