#include "platform/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

#include "platform/process/line_reader.h"

namespace ondrel {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

TEST(ChildProcess, PipesCarryInputAndOutput) {
    SpawnOptions options;
    options.executable = "/bin/cat";
    options.stdinMode = Stdio::pipe;
    options.stdoutMode = Stdio::pipe;
    ChildProcess child = ChildProcess::spawn(options);
    EXPECT_GT(child.pid(), 0);
    EXPECT_EQ(child.stderrFd(), -1);
    ASSERT_TRUE(child.writeStdin("TITLE=Song\nACTION=START\n"));
    child.closeStdin();
    LineReader reader(child.stdoutFd());
    EXPECT_EQ(reader.next(), "TITLE=Song");
    EXPECT_EQ(reader.next(), "ACTION=START");
    EXPECT_EQ(reader.next(), std::nullopt);
    EXPECT_TRUE(child.wait().success());
}

TEST(ChildProcess, ArgumentsReachTheChildVerbatim) {
    const std::vector<std::string> arguments = {
        "two words", "$(touch /tmp/ondrel-pwned)", "; rm -rf /", "\"quoted\" 'single'", "*", ""};
    SpawnOptions options;
    options.executable = "/usr/bin/printf";
    options.arguments = {"[%s]\n"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const CompletedProcess done = runProcess(options);
    ASSERT_TRUE(done.status.success());
    std::vector<std::string> expected;
    for (const auto& argument : arguments) expected.push_back("[" + argument + "]");
    EXPECT_EQ(lines(done.output), expected);
    struct stat st {};
    EXPECT_NE(stat("/tmp/ondrel-pwned", &st), 0);
}

TEST(ChildProcess, EnvironmentIsGivenOrInheritedWithOverrides) {
    SpawnOptions options;
    options.executable = "/usr/bin/env";
    options.environment = std::vector<std::string>{"A=1", "B=2"};
    options.environmentOverrides = {{"B", "3"}, {"SKERRIN_SETUP_TIMEOUT_MS", "20000"}};
    auto got = lines(runProcess(options).output);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"A=1", "B=3", "SKERRIN_SETUP_TIMEOUT_MS=20000"}));

    setenv("ONDREL_PROCESS_TEST", "inherited", 1);
    options.environment.reset();
    options.environmentOverrides = {{"SKERRIN_PTP_FOLLOW", "1"}};
    got = lines(runProcess(options).output);
    EXPECT_NE(std::find(got.begin(), got.end(), "ONDREL_PROCESS_TEST=inherited"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "SKERRIN_PTP_FOLLOW=1"), got.end());
    unsetenv("ONDREL_PROCESS_TEST");

    options.environmentOverrides = {{"BAD=NAME", "x"}};
    EXPECT_THROW(ChildProcess::spawn(options), ProcessError);
}

TEST(ChildProcess, StandardStreamModes) {
    SpawnOptions options = shell("echo out; echo err >&2; pwd");
    options.stderrMode = Stdio::merge;
    options.workingDirectory = "/";
    CompletedProcess done = runProcess(options);
    EXPECT_EQ(lines(done.output), (std::vector<std::string>{"out", "err", "/"}));
    EXPECT_EQ(done.errorOutput, "");

    options.stderrMode = Stdio::pipe;
    done = runProcess(options);
    EXPECT_EQ(done.output, "out\n/\n");
    EXPECT_EQ(done.errorOutput, "err\n");

    options = shell("cat; echo gone >&2");  // null input reads as empty, null output is dropped
    ChildProcess child = ChildProcess::spawn(options);
    EXPECT_EQ(child.stdinFd(), -1);
    EXPECT_EQ(child.stdoutFd(), -1);
    EXPECT_TRUE(child.wait().success());
}

TEST(ChildProcess, ChildSeesOnlyItsStandardStreams) {
    const int leaky = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(leaky, 0);
    // ls runs in its own process, so the listing holds the shell's descriptors only.
    SpawnOptions options = shell("ls /proc/$$/fd");
    options.stdinMode = Stdio::pipe;
    const CompletedProcess done = runProcess(options, "x");
    close(leaky);
    auto fds = lines(done.output);
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ChildProcess, LargeInputAndOutputDoNotStall) {
    std::string input;
    for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
    SpawnOptions options;
    options.executable = "cat";
    options.searchPath = true;
    const CompletedProcess done = runProcess(options, input);
    EXPECT_TRUE(done.status.success());
    EXPECT_EQ(done.output, input);
}

TEST(ChildProcess, ExitCodesAndSignalsAreReported) {
    EXPECT_EQ(runProcess(shell("exit 3")).status, (ExitStatus{true, 3, 0}));
    EXPECT_EQ(runProcess(shell("kill -HUP $$")).status, (ExitStatus{false, 0, SIGHUP}));

    SpawnOptions waiting = shell("read line; exit 0");
    waiting.stdinMode = Stdio::pipe;  // a null input would end the read at once
    ChildProcess child = ChildProcess::spawn(waiting);
    EXPECT_EQ(child.tryWait(), std::nullopt);
    EXPECT_TRUE(child.isRunning());
}

TEST(ChildProcess, TerminateWorksEvenWhenThisProcessIgnoresSigterm) {
    // The application ignores SIGTERM and SIGPIPE; its children must not inherit that.
    auto* previous = std::signal(SIGTERM, SIG_IGN);
    SpawnOptions options;
    options.executable = "/usr/bin/sleep";
    options.arguments = {"30"};
    ChildProcess child = ChildProcess::spawn(options);
    std::signal(SIGTERM, previous);
    EXPECT_EQ(child.terminate(10.0), (ExitStatus{false, 0, SIGTERM}));
    EXPECT_FALSE(child.signal(SIGTERM));  // reaped: nothing more is signalled
}

TEST(ChildProcess, TerminateEscalatesToKillAfterTheGrace) {
    SpawnOptions options = shell("trap '' TERM; echo ready; read line; read line");
    options.stdinMode = Stdio::pipe;
    options.stdoutMode = Stdio::pipe;
    ChildProcess child = ChildProcess::spawn(options);
    LineReader reader(child.stdoutFd());
    ASSERT_EQ(reader.next(), "ready");
    EXPECT_EQ(child.terminate(0.1), (ExitStatus{false, 0, SIGKILL}));
}

TEST(ChildProcess, WritingToAChildThatHasGoneFailsQuietly) {
    SpawnOptions options;
    options.executable = "/usr/bin/true";
    options.stdinMode = Stdio::pipe;
    ChildProcess child = ChildProcess::spawn(options);
    EXPECT_TRUE(child.wait().success());
    // Would end this test process with SIGPIPE if the write raised it.
    EXPECT_FALSE(child.writeStdin(std::string(1 << 17, 'x')));
    EXPECT_FALSE(child.writeStdin("more"));
}

TEST(ChildProcess, DestroyingARunningChildEndsAndReapsIt) {
    pid_t pid;
    {
        SpawnOptions options;
        options.executable = "/usr/bin/sleep";
        options.arguments = {"30"};
        options.newProcessGroup = true;
        ChildProcess child = ChildProcess::spawn(options);
        pid = child.pid();
        ChildProcess moved = std::move(child);
        EXPECT_EQ(moved.pid(), pid);
        EXPECT_EQ(child.pid(), -1);
        EXPECT_EQ(child.wait(), ExitStatus{});  // a moved-from child has nothing to wait for
        EXPECT_EQ(child.terminate(), ExitStatus{});
        EXPECT_FALSE(child.writeStdin("x"));
        EXPECT_TRUE(moved.isRunning());
    }
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, LaunchFailuresCarryTheirError) {
    char notExecutable[] = "/tmp/ondrel-noexec-XXXXXX";
    close(mkstemp(notExecutable));
    chmod(notExecutable, 0644);
    const std::pair<const char*, int> cases[] = {
        {"/nonexistent/skerrin", ENOENT},
        {notExecutable, EACCES},
        {"", EINVAL},
    };
    for (const auto& [path, error] : cases) {
        SpawnOptions options;
        options.executable = path;
        try {
            ChildProcess::spawn(options);
            ADD_FAILURE() << path << " launched";
        } catch (const ProcessError& failure) {
            EXPECT_EQ(failure.error(), error) << path << ": " << failure.what();
        }
    }
    unlink(notExecutable);
}

TEST(LineReader, SplitsJoinsAndDropsOverlongLines) {
    struct Case {
        const char* name;
        std::string input;
        size_t maxLine;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"plain", "a\nbb\n\nccc\n", 100, {"a", "bb", "", "ccc"}},
        {"crlf and unterminated tail", "[STATUS] x\r\nlast", 100, {"[STATUS] x", "last"}},
        {"overlong dropped whole",
         "ok\n" + std::string(50, 'x') + "\nafter\n",
         10,
         {"ok", "after"}},
        {"overlong across reads", std::string(40000, 'y') + "\nnext\n", 100, {"next"}},
        {"overlong tail", "ok\n" + std::string(50, 'z'), 10, {"ok"}},
        {"empty", "", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            // Odd-sized pieces so that lines cross reads.
            for (size_t i = 0; i < c.input.size(); i += 7) {
                ASSERT_GT(
                    write(fds[1], c.input.data() + i, std::min<size_t>(7, c.input.size() - i)), 0);
            }
            close(fds[1]);
        });
        LineReader reader(fds[0], c.maxLine);
        std::vector<std::string> got;
        while (auto line = reader.next()) got.push_back(*line);
        writer.join();
        close(fds[0]);
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
}  // namespace ondrel
