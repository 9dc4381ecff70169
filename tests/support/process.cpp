#include "support/process.h"

#include <filesystem>
#include <utility>

#include "platform/process/fd_io.h"
#include "platform/process/line_reader.h"

namespace ondrel::testkit {

namespace fs = std::filesystem;

std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
        const fs::path path = fs::path(dir) / name;
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (!error && fs::is_regular_file(status) &&
            (status.permissions() & fs::perms::others_exec) != fs::perms::none) {
            return path.string();
        }
    }
    return {};
}

FinishedRun runWithin(SpawnOptions options, double seconds) {
    options.stdinMode = Stdio::null;
    options.stdoutMode = Stdio::pipe;
    options.stderrMode = Stdio::pipe;
    ChildProcess child = ChildProcess::spawn(options);
    FinishedRun run;
    // Both streams drain at once, so a child that fills one pipe never stalls on it.
    std::thread output([&run, fd = child.takeStdout()] { run.output = readToEnd(fd.get()); });
    std::thread errors([&run, fd = child.takeStderr()] { run.errorOutput = readToEnd(fd.get()); });
    run.status = child.waitFor(seconds);
    if (!run.status) child.terminate(1.0);
    output.join();
    errors.join();
    return run;
}

namespace {

SpawnOptions withOutputKept(SpawnOptions options) {
    options.stdoutMode = Stdio::pipe;
    options.stderrMode = Stdio::merge;
    return options;
}

}  // namespace

LoggedChild::LoggedChild(SpawnOptions options)
    : child_(ChildProcess::spawn(withOutputKept(std::move(options)))) {
    reader_ = std::thread([this, fd = child_.takeStdout()] {
        LineReader lines(fd.get());
        while (auto line = lines.next()) {
            std::lock_guard lock(mutex_);
            log_ += *line;
            log_ += '\n';
        }
    });
}

LoggedChild::~LoggedChild() {
    stop();
}

ExitStatus LoggedChild::stop(double graceSeconds) {
    const ExitStatus status = child_.terminate(graceSeconds);
    if (reader_.joinable()) reader_.join();
    return status;
}

std::string LoggedChild::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

}  // namespace ondrel::testkit
