#include "support/pulse/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ondrel::test {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

ChildProcess::ChildProcess(const Spec& launch) {
    if (launch.argv.empty()) throw std::runtime_error("no program to start");
    std::string program = launch.argv[0];
    if (program.find('/') == std::string::npos) program = findProgram(program);
    if (program.empty()) throw std::runtime_error("program not found: " + launch.argv[0]);

    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (launch.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (launch.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) {
        if (inPipe[0] >= 0) close(inPipe[0]), close(inPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.pipeStdin) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    const std::string log = launch.logFile.empty() ? "/dev/null" : launch.logFile;
    if (launch.pipeStdout) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> argv = launch.argv;
    argv[0] = program;
    std::vector<std::string> env = launch.env;
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(),
                               envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (launch.pipeStdin) {
        close(inPipe[0]);
        stdinFd_ = inPipe[1];
    }
    if (launch.pipeStdout) {
        close(outPipe[1]);
        stdoutFd_ = outPipe[0];
    }
    if (rc != 0) {
        closeStdin();
        if (stdoutFd_ >= 0) close(stdoutFd_);
        throw std::runtime_error("could not start " + program);
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (stdoutFd_ >= 0) close(stdoutFd_);
}

void ChildProcess::closeStdin() {
    if (stdinFd_ >= 0) close(stdinFd_);
    stdinFd_ = -1;
}

bool ChildProcess::reap(bool block) {
    if (reaped_) return true;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (done != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool ChildProcess::running() {
    return !reap(false);
}

int ChildProcess::wait(double timeoutSec) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() > deadline) return stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

int ChildProcess::stop(double graceSec) {
    closeStdin();
    if (reaped_ || pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSec);
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

}  // namespace ondrel::test
