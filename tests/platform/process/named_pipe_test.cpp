#include "platform/process/named_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process/child_process.h"
#include "platform/process/line_reader.h"
#include "platform/process/process_error.h"
#include "platform/process/runtime_dir.h"
#include "support/required_tool.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class RuntimeFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondrel-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(base_);
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode;
    }

    fs::path base_;
    std::optional<std::string> saved_;
};

TEST_F(RuntimeFolderTest, PrivateFolderIsMadeAndChecked) {
    const fs::path folder = privateRuntimeDir();
    EXPECT_EQ(folder, base_ / "ondrel");
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);

    chmod(folder.c_str(), 0755);  // opened up by someone: closed again
    EXPECT_EQ(privateRuntimeDir(), folder);
    EXPECT_EQ(modeOf(folder) & 07777, 0700u);

    // A symbolic link in the folder's place is refused, not followed.
    fs::remove(folder);
    fs::create_directory(base_ / "elsewhere");
    fs::create_directory_symlink(base_ / "elsewhere", folder);
    EXPECT_THROW(privateRuntimeDir(), ProcessError);
    fs::remove(folder);
    std::ofstream(folder) << "a file";
    EXPECT_THROW(privateRuntimeDir(), ProcessError);
}

TEST_F(RuntimeFolderTest, FolderOwnedBySomeoneElseIsRefused) {
    if (geteuid() != 0) SKIP_OR_FAIL_WITHOUT("needs to make a folder owned by another user");
    const fs::path folder = base_ / "theirs";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_THROW(ensurePrivateFolder(folder), ProcessError);
}

TEST_F(RuntimeFolderTest, NamesMustBePlainFileNames) {
    for (const char* bad : {"", ".", "..", "../escape.fifo", "a/b", "/abs"}) {
        EXPECT_THROW(makeNamedPipe(bad), ProcessError) << bad;
    }
    EXPECT_THROW(makeNamedPipe(std::string(256, 'n')), ProcessError);
    EXPECT_THROW(makeNamedPipe(std::string("nul\0byte", 8)), ProcessError);
    EXPECT_TRUE(fs::is_empty(privateRuntimeDir()));
}

TEST_F(RuntimeFolderTest, NamedPipeCarriesLinesToAChildAndIsRemoved) {
    fs::path path;
    {
        NamedPipe pipe = makeNamedPipe("ondrel-ap-0F1E2D3C.fifo");
        path = pipe.path();
        EXPECT_EQ(path, base_ / "ondrel" / "ondrel-ap-0F1E2D3C.fifo");
        EXPECT_TRUE(S_ISFIFO(modeOf(path)));
        EXPECT_EQ(modeOf(path) & 0777, 0600u);

        SpawnOptions options;
        options.executable = "/bin/cat";
        options.arguments = {path.string()};
        options.stdoutMode = Stdio::pipe;
        ChildProcess child = ChildProcess::spawn(options);
        {
            UniqueFd writer = pipe.open(O_WRONLY);  // waits for cat to open its end
            const std::string lines = "ACTION=START\nACTION=STOP\n";
            ASSERT_EQ(write(writer.get(), lines.data(), lines.size()), ssize_t(lines.size()));
        }
        LineReader reader(child.stdoutFd());
        EXPECT_EQ(reader.next(), "ACTION=START");
        EXPECT_EQ(reader.next(), "ACTION=STOP");
        EXPECT_EQ(reader.next(), std::nullopt);
        EXPECT_TRUE(child.wait().success());

        // Read-write opening never waits for a peer.
        EXPECT_TRUE(pipe.openReadWrite());
        UniqueFd none;
        EXPECT_THROW(pipe.open(O_WRONLY | O_NONBLOCK), ProcessError);  // no reader: ENXIO
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(RuntimeFolderTest, StaleFifoIsReplacedButOtherFilesAreNot) {
    const fs::path folder = privateRuntimeDir();
    ASSERT_EQ(mkfifo((folder / "stale.fifo").c_str(), 0644), 0);
    NamedPipe replaced = makeNamedPipe("stale.fifo");
    EXPECT_EQ(modeOf(replaced.path()) & 0777, 0600u);

    std::ofstream(folder / "taken.fifo") << "keep";
    EXPECT_THROW(makeNamedPipe("taken.fifo"), ProcessError);
    EXPECT_TRUE(fs::is_regular_file(folder / "taken.fifo"));
}

TEST_F(RuntimeFolderTest, OpeningRefusesWhatTookThePipesPlace) {
    NamedPipe pipe = makeNamedPipe("swapped.fifo");
    const fs::path path = pipe.path();
    fs::remove(path);
    std::ofstream(base_ / "target") << "secret";
    fs::create_symlink(base_ / "target", path);
    EXPECT_THROW(pipe.open(O_RDWR), ProcessError);  // a link is not followed
    fs::remove(path);
    std::ofstream(path) << "plain";
    EXPECT_THROW(pipe.open(O_RDWR), ProcessError);  // a regular file is not our FIFO
    pipe.remove();
    EXPECT_TRUE(fs::is_regular_file(path));  // removal leaves what is not our FIFO alone
}

}  // namespace
}  // namespace ondrel
