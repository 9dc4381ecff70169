// The client against a scripted adapter: a shell script whose "stream" copies a named pipe the
// test writes, so every byte and the child's end are the test's to give. Commands are logged.
// The relaunch runs on virtual time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/nowplaying/now_playing.h"
#include "platform/dispatch/test_loop.h"
#include "support/wait.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;
using testkit::waitUntil;

void writeExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScriptedAdapter : public ::testing::Test {
  protected:
    ScriptedAdapter() {
        char pattern[] = "/tmp/ondrel-np-client-XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directories(dir / "adapter");
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "art");
        fifo = dir / "lines";
        log = dir / "log";
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writeExecutable(dir / "adapter" / NowPlaying::adapterName,
                        "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                            "'\n[ \"$1\" = stream ] && exec cat '" + fifo.string() + "'\nexit 0\n");
        writeExecutable(dir / "bin" / "playerctl", "#!/bin/sh\nexit 0\n");
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
        ::setenv("ONDREL_NOWPLAYING_DIR", (dir / "adapter").c_str(), 1);
        NowPlaying::Options options;
        options.artworkFolder = [this] { return std::optional<fs::path>(dir / "art"); };
        client = NowPlaying::make(options);
        client->onChange = [this](const std::optional<NowPlayingInfo>& info) {
            published.push_back(info);
        };
    }
    ~ScriptedAdapter() override {
        closeWriter();
        client.reset();
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("ONDREL_NOWPLAYING_DIR");
        fs::remove_all(dir);
    }

    // Opens the pipe the running "stream" child reads (waits for it to open its end).
    void openWriter() { writer = ::open(fifo.c_str(), O_WRONLY); }
    void closeWriter() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
    void write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(writer, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    int launches() const {
        std::istringstream lines(readAll(log));
        int count = 0;
        for (std::string line; std::getline(lines, line);) count += line == "stream";
        return count;
    }
    bool logHas(const std::string& line) const {
        return readAll(log).find(line + "\n") != std::string::npos;
    }
    bool publishedCount(size_t count) {
        return waitUntil(loop, [&] { return published.size() >= count; });
    }

    TestLoop loop;
    fs::path dir, fifo, log;
    std::string savedPath;
    int writer = -1;
    std::shared_ptr<NowPlaying> client;
    std::vector<std::optional<NowPlayingInfo>> published;
};

TEST_F(ScriptedAdapter, SplitAndJoinedLinesAreEachHandledOnceInOrder) {
    client->start();
    openWriter();
    write(R"({"title":"One","pla)");
    write("ying\":true}\n");
    ASSERT_TRUE(publishedCount(1));
    write(R"({"title":"Two"})"
          "\n"
          R"({"diff":true,"payload":{"artist":"B"}})"
          "\n");
    ASSERT_TRUE(publishedCount(3));
    loop.runUntilIdle();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[0]->title, "One");
    EXPECT_TRUE(published[0]->playing);
    EXPECT_EQ(published[1]->title, "Two");
    EXPECT_EQ(published[2]->artist, "B");
    EXPECT_EQ(launches(), 1);
}

TEST_F(ScriptedAdapter, ALineOverSixteenMebibytesIsDroppedAndTheNextOneRead) {
    client->start();
    openWriter();
    write(std::string(NowPlaying::maxLineBytes + 1, 'x') + "\n" + R"({"title":"After"})" + "\n");
    ASSERT_TRUE(publishedCount(1));
    loop.runUntilIdle();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]->title, "After");
}

TEST_F(ScriptedAdapter, StoppingPublishesNothingEvenForLinesAlreadyRead) {
    client->start();
    openWriter();
    write(R"({"title":"Late"})"
          "\n");
    // The record waits on the main queue when the client stops.
    ASSERT_TRUE(waitUntil([&] { return loop.pendingCount() > 0; }));
    client->stop();
    closeWriter();
    loop.advance(5);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(launches(), 1);
    EXPECT_FALSE(client->isStreaming());
}

TEST_F(ScriptedAdapter, ADeadChildPublishesNilOnceAndIsStartedAgainAfterTwoSeconds) {
    client->start();
    openWriter();
    write(R"({"title":"First"})"
          "\n");
    ASSERT_TRUE(publishedCount(1));
    closeWriter();  // the child's stream ends, and the child with it
    ASSERT_TRUE(publishedCount(2));
    EXPECT_FALSE(published[1]);
    loop.advance(NowPlaying::relaunchDelaySec - 0.1);
    EXPECT_EQ(launches(), 1);
    loop.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return launches() == 2; }));
    openWriter();
    write(R"({"title":"Second"})"
          "\n");
    ASSERT_TRUE(publishedCount(3));
    loop.runUntilIdle();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[2]->title, "Second");
    // The new child starts from a clean picture.
    EXPECT_TRUE(published[2]->artist.empty());
}

TEST_F(ScriptedAdapter, AStopDuringTheWaitCancelsTheRelaunch) {
    client->start();
    openWriter();
    closeWriter();
    ASSERT_TRUE(publishedCount(1));
    client->stop();
    loop.advance(10);
    EXPECT_EQ(launches(), 1);
    // Started again, it streams at once.
    client->start();
    ASSERT_TRUE(waitUntil([&] { return launches() == 2; }));
}

TEST_F(ScriptedAdapter, CommandsAndSeeksReachTheAdapter) {
    struct Seek {
        double seconds;
        std::string sent;
    };
    const std::vector<Seek> seeks = {
        {12.5, "12500000"},
        {0.0000005, "1"},  // halves away from zero
        {-3, "0"},
        {std::nan(""), "0"},
        {1e300, "9007199254740992"},
        {std::numeric_limits<double>::infinity(), "9007199254740992"},
    };
    for (const Seek& seek : seeks) {
        EXPECT_EQ(std::to_string(NowPlaying::seekMicroseconds(seek.seconds)), seek.sent);
    }
    NowPlaying::send(NowPlaying::togglePlayPause);
    NowPlaying::seek(12.5);
    NowPlaying::seek(std::nan(""));
    EXPECT_TRUE(
        waitUntil([&] { return logHas("send 2") && logHas("seek 12500000") && logHas("seek 0"); }));
}

TEST_F(ScriptedAdapter, UnavailableWithoutTheAdapterOrPlayerctl) {
    EXPECT_TRUE(NowPlaying::isAvailable());
    ::setenv("ONDREL_NOWPLAYING_DIR", (dir / "art").c_str(), 1);  // holds no adapter
    EXPECT_FALSE(NowPlaying::isAvailable());
    client->start();
    NowPlaying::send(NowPlaying::play);
    EXPECT_FALSE(client->isStreaming());
    ::setenv("ONDREL_NOWPLAYING_DIR", (dir / "adapter").c_str(), 1);
    ::setenv("PATH", (dir / "art").c_str(), 1);  // no playerctl
    EXPECT_FALSE(NowPlaying::isAvailable());
    client->start();
    EXPECT_FALSE(client->isStreaming());
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace ondrel
