#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(LogFormat, SubstitutesInOnePass) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Ondrel capture: %@",
         {"tap not created, err=-50"},
         "Ondrel capture: tap not created, err=-50"},
        {"capture permission %{public}s", {"granted"}, "capture permission granted"},
        {"%{private}@ and %d%%", {"a", "7"}, "a and 7%"},
        {"%s/%ld/%lld/%u/%g/%f", {"1", "2", "3", "4", "5", "6"}, "1/2/3/4/5/6"},
        // A value that looks like a placeholder is text, never a format.
        {"remote: listener failed %@ (%@)",
         {"%@ %s %n", "x"},
         "remote: listener failed %@ %s %n (x)"},
        {"missing %@ and %@", {"one"}, "missing one and (null)"},
        {"surplus %@", {"a", "b"}, "surplus a"},
        {"unknown %x stays, trailing %", {}, "unknown %x stays, trailing %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string out;
        switch (c.args.size()) {
            case 0:
                out = formatMessage(c.format, {});
                break;
            case 1:
                out = formatMessage(c.format, {c.args[0]});
                break;
            case 2:
                out = formatMessage(c.format, {c.args[0], c.args[1]});
                break;
            default:
                out = formatMessage(
                    c.format, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]});
        }
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_EQ(formatMessage("%d %@ %@ %g", {-5, true, 3u, 0.25}), "-5 true 3 0.25");
}

TEST(LogFormat, OutsideTextCannotForgeLines) {
    EXPECT_EQ(escapeForLog("name\nOndrel capture: fake\r\t\x01\x7f end"),
              "name\\nOndrel capture: fake\\r\\t\\x01\\x7f end");
    EXPECT_EQ(escapeForLog("Küche ✓"), "Küche ✓");
}

TEST(Log, LinesGoToTheSinkWithCategoryAndLevel) {
    struct Line {
        LogLevel level;
        std::string category, message;
    };
    std::vector<Line> lines;
    setLogSink([&](LogLevel level, std::string_view category, std::string_view message) {
        lines.push_back({level, std::string(category), std::string(message)});
    });
    logSystemf(LogLevel::error, "mixer", "capture permission %{public}s", {"denied\nforged"});
    logSystem(LogLevel::notice, "", "Ondrel capture: started");
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].category, "mixer");
    EXPECT_EQ(lines[0].message, "capture permission denied\\nforged");
    EXPECT_EQ(lines[1].message, "Ondrel capture: started");
}

// Runs `body` with file descriptor `fd` pointed at a temporary file; returns what was written.
template <typename Body>
std::string captureFd(int fd, Body body) {
    char path[] = "/tmp/ondrel-log-XXXXXX";
    const int file = mkstemp(path);
    EXPECT_GE(file, 0);
    fflush(nullptr);
    const int saved = dup(fd);
    dup2(file, fd);
    body();
    fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::string text;
    char buffer[256];
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(file);
    unlink(path);
    return text;
}

TEST(Log, SystemLogWritesNothingToTheTerminal) {
    setLogSink(nullptr);
    const std::string out = captureFd(STDOUT_FILENO, [] {
        const std::string err = captureFd(STDERR_FILENO, [] {
            logSystem(LogLevel::error, "test", "a line for the journal from the log test");
        });
        EXPECT_EQ(err, "");
    });
    EXPECT_EQ(out, "");
}

TEST(Log, TraceLinesOnlyWithTheirVariableAndOnlyOnStandardError) {
    unsetenv("ONDREL_TEST_TRACE");
    std::string out = captureFd(STDOUT_FILENO, [] {
        EXPECT_EQ(captureFd(STDERR_FILENO, [] { traceLine("ONDREL_TEST_TRACE", "[cast] off"); }),
                  "");
        setenv("ONDREL_TEST_TRACE", "", 1);  // present, even empty, turns it on
        EXPECT_EQ(captureFd(STDERR_FILENO, [] { traceLine("ONDREL_TEST_TRACE", "[cast] on"); }),
                  "[cast] on\n");
    });
    unsetenv("ONDREL_TEST_TRACE");
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace ondrel
