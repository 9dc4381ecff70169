#include "platform/files/file_read.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace ondrel {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : ~0u;
}

// What may stand at a file's path besides the file (the pages' tests cover the reads).
TEST(FileRead, OnlyARegularFileIsReadAndMadePrivateWhenAsked) {
    char pattern[] = "/tmp/ondrel-read-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "file") << "text";
    ::chmod((dir / "file").c_str(), 0644);
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_directory(dir / "folder");

    using S = FileContents::Status;
    struct Row {
        const char* name;
        S status;
        const char* reason;
    };
    for (const Row& row :
         {Row{"file", S::read, ""}, Row{"missing", S::missing, ""},
          Row{"link", S::refused, "a symbolic link"}, Row{"pipe", S::refused, "not a regular file"},
          Row{"folder", S::refused, "not a regular file"}}) {
        SCOPED_TRACE(row.name);
        const FileContents read = readRegularFile(dir / row.name, {.makePrivate = true});
        EXPECT_EQ(read.status, row.status);
        EXPECT_EQ(read.reason, row.reason);
    }
    EXPECT_EQ(readRegularFile(dir / "file").bytes, "text");
    EXPECT_EQ(modeOf(dir / "file"), 0600u);
    EXPECT_EQ(readRegularFile(dir / "file", {.maxBytes = 3}).reason, "too large");

    // Restricting leaves links (and what they point to) and folders alone.
    ::chmod((dir / "file").c_str(), 0644);
    for (const char* name : {"link", "folder"}) restrictToOwner(dir / name);
    EXPECT_EQ(modeOf(dir / "file"), 0644u);
    EXPECT_EQ(modeOf(dir / "folder") & 0700, 0700u);
    EXPECT_TRUE(restrictToOwner(dir / "pipe"));
    EXPECT_EQ(modeOf(dir / "pipe"), 0600u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ondrel
