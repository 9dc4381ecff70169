// A stand-in for the outside AirPlay tool, for tests. It speaks the tool's side of the
// exchange the system relies on, in its three modes (sender, "--ptp-daemon", "--pair-setup"),
// and logs what it received so that tests assert on the real exchange:
//
//   SKERRIN_STANDIN_LOG       a folder; each run appends to "<mode>-<pid>.log" there
//   SKERRIN_STANDIN_SCENARIO  comma-separated words choosing how it behaves (below)
//   SKERRIN_STANDIN_PIN       the code a pairing accepts (default 1234)
//   SKERRIN_STANDIN_LIFETIME_MS  the longest it lives in any case (default 30000)
//
// Log lines: "arg <value>" for each argument, "env NAME=value" for each SKERRIN_ variable it
// was given, "cmd <line>" for each command-pipe line, "pin <line>", "signal TERM",
// "stdin_eof", "pcm frames=… bytes=… span_ms=… rate=… crossings=… peak=… tone_hz=…" and
// "exit <code>".
//
// Sender scenarios: normal (PTP clock ready), ntp, ntp_fallback, stalled, no_clock,
// auth_failed, forbidden, auth_required, needs_approval, connect_failed, error_line,
// early_exit, exit_code, ignore_sigterm, backpressure, split_lines, reanchor, echo_password.
// Daemon scenarios: daemon_dies, ignore_sigterm. Pairing scenarios: pair_403, pair_port403,
// pair_rejected, pair_split, pair_short, pair_error_exit, pair_silent_exit, pair_crlf.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int gLogFd = -1;
std::set<std::string> gScenario;
std::mutex gOutMutex;

bool has(const char* word) {
    return gScenario.count(word) != 0;
}

void logLine(const std::string& line) {
    if (gLogFd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] auto ignored = ::write(gLogFd, text.data(), text.size());
}

void say(FILE* stream, const std::string& text) {
    std::lock_guard lock(gOutMutex);
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double unixMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void finish(int code) {
    logLine("exit " + std::to_string(code));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

extern "C" void onTerm(int) {
    static const char text[] = "signal TERM\n";
    if (gLogFd >= 0) [[maybe_unused]]
        auto ignored = ::write(gLogFd, text, sizeof text - 1);
    if (!has("ignore_sigterm")) _exit(143);
}

std::string option(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) return args[i + 1];
    }
    return {};
}

bool flag(const std::vector<std::string>& args, const std::string& name) {
    for (const auto& a : args) {
        if (a == name) return true;
    }
    return false;
}

void startLifetimeGuard() {
    const char* value = std::getenv("SKERRIN_STANDIN_LIFETIME_MS");
    const long ms = value ? std::atol(value) : 30000;
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        logLine("lifetime over");
        std::_Exit(9);
    }).detach();
}

// --- sender mode ---------------------------------------------------------------------------

struct Commands {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    std::string startUnixMs;
};

void readCommandPipe(const std::string& path, Commands& commands) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logLine("cmdpipe_open_failed");
        return;
    }
    std::string partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        partial.append(buffer, n);
        size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            const std::string line = partial.substr(0, end);
            partial.erase(0, end + 1);
            logLine("cmd " + line);
            std::lock_guard lock(commands.mutex);
            if (line.rfind("START_UNIX_MS=", 0) == 0) commands.startUnixMs = line.substr(14);
            if (line == "ACTION=START") commands.started = true;
            if (line == "ACTION=STOP") commands.stopped = true;
            commands.changed.notify_all();
        }
    }
    ::close(fd);
}

// Reads 16-bit stereo PCM from standard input until its end and logs what arrived.
void readPcm() {
    if (has("backpressure")) {
        // Not reading for a while fills the pipe: the sender must neither block its other
        // work nor burst afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        logLine("stall_end");
    }
    uint64_t bytes = 0;
    double firstMs = -1, lastMs = 0;
    uint64_t framesAtFirst = 0;
    int16_t previousLeft = 0;
    uint64_t crossings = 0;
    int peak = 0;
    uint8_t carry[4];
    size_t carried = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const double at = nowMs();
        if (firstMs < 0) {
            firstMs = at;
            framesAtFirst = (bytes + n) / 4;
        }
        lastMs = at;
        for (ssize_t i = 0; i < n; ++i) {
            carry[carried++] = static_cast<uint8_t>(buffer[i]);
            if (carried < 4) continue;
            carried = 0;
            const int16_t left = static_cast<int16_t>(carry[0] | (carry[1] << 8));
            const int16_t right = static_cast<int16_t>(carry[2] | (carry[3] << 8));
            if (previousLeft < 0 && left >= 0) ++crossings;
            previousLeft = left;
            peak = std::max(
                {peak, std::abs(static_cast<int>(left)), std::abs(static_cast<int>(right))});
        }
        bytes += n;
    }
    logLine("stdin_eof");
    const uint64_t frames = bytes / 4;
    const double spanMs = firstMs < 0 ? 0 : lastMs - firstMs;
    const double rate = spanMs > 0 ? (frames - framesAtFirst) / (spanMs / 1000.0) : 0;
    const double toneHz = frames > 0 ? crossings / (frames / 44100.0) : 0;
    std::ostringstream line;
    line << "pcm frames=" << frames << " bytes=" << bytes << " span_ms=" << spanMs
         << " rate=" << rate << " crossings=" << crossings << " peak=" << peak
         << " tone_hz=" << toneHz;
    logLine(line.str());
}

int runSender(const std::vector<std::string>& args) {
    const std::string timing = option(args, "--timing");
    Commands commands;
    const std::string pipePath = option(args, "--cmdpipe");
    std::thread(readCommandPipe, pipePath, std::ref(commands)).detach();

    if (has("early_exit")) finish(0);
    if (has("echo_password")) {
        say(stdout, "[STATUS] note password=" + option(args, "--password") +
                        " auth=" + option(args, "--auth") + "\n");
    }

    const std::string mode = has("ntp") ? "ntp" : (timing.empty() ? "ptp" : timing);
    say(stdout, "[STATUS] route protocol=" + option(args, "--protocol") + " timing=" + mode + "\n");
    if (has("auth_failed")) say(stderr, "[ERROR] setup failed code=auth_failed http=403\n");
    if (has("forbidden")) say(stderr, "[ERROR] setup refused http=403\n");
    if (has("auth_required")) say(stderr, "[ERROR] setup failed code=auth_required\n");
    if (has("needs_approval")) say(stderr, "[ERROR] code=connect_failed http=400\n");
    if (has("connect_failed")) say(stderr, "[ERROR] code=connect_failed errno=61\n");
    const bool refused = has("auth_failed") || has("forbidden") || has("auth_required") ||
                         has("needs_approval") || has("connect_failed");
    if (!refused) {
        if (has("split_lines")) {
            say(stdout, "[STATUS] conn");
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            say(stdout, "ected receiver=" + args.back() + "\n");
        } else {
            say(stdout, "[STATUS] connected receiver=" + args.back() + "\n");
        }
        if (has("exit_code")) {
            say(stdout, "[STATUS] started at_unix_ms=1\n");
            finish(3);
        }
        if (has("error_line")) say(stderr, "[ERROR] something went wrong\n");
        if (has("ntp_fallback")) {
            say(stdout, "[STATUS] clock_ready mode=ntp state=ready\n");
        } else if (has("stalled")) {
            say(stdout, "[STATUS] clock_ready mode=ptp state=stalled\n");
        } else if (!has("ntp") && !has("no_clock")) {
            say(stdout, "[STATUS] clock_ready mode=ptp state=ready\n");
        }
    }

    {
        std::unique_lock lock(commands.mutex);
        commands.changed.wait(lock, [&] { return commands.started || commands.stopped; });
    }
    std::thread pcm;
    bool startedStream = false;
    {
        std::lock_guard lock(commands.mutex);
        startedStream = commands.started;
    }
    if (startedStream) {
        if (has("ntp")) say(stdout, "[STATUS] latency lead_ms=250\n");
        std::string at;
        {
            std::lock_guard lock(commands.mutex);
            at = commands.startUnixMs;
        }
        if (at.empty() || at == "0") at = std::to_string(static_cast<long long>(unixMs()));
        say(stdout, "[STATUS] started at_unix_ms=" + at + "\n");
        if (has("reanchor")) {
            say(stdout, "[STATUS] REANCHOR total_shifted_frames=-441 sample_rate=44100\n");
        }
        pcm = std::thread(readPcm);
    }
    if (pcm.joinable()) pcm.join();
    {
        std::unique_lock lock(commands.mutex);
        commands.changed.wait(lock, [&] { return commands.stopped; });
    }
    if (has("ignore_sigterm")) {
        logLine("lingering");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    finish(0);
    return 0;
}

// --- daemon mode ---------------------------------------------------------------------------

int runDaemon() {
    say(stdout, "[STATUS] ptp daemon serving\n");
    if (has("daemon_dies")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finish(1);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// --- pairing mode --------------------------------------------------------------------------

std::string credential(size_t length) {
    std::string text;
    const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) text.push_back(digits[i % 16]);
    return text;
}

int runPairing() {
    const char* end = has("pair_crlf") ? "\r\n" : "\n";
    if (has("pair_silent_exit")) finish(2);
    if (has("pair_error_exit")) {
        say(stderr, std::string("[ERROR] receiver needs a literal address") + end);
        finish(2);
    }
    if (has("pair_port403")) say(stderr, std::string("connecting to port 54033") + end);
    if (has("pair_403")) {
        say(stderr, std::string("[ERROR] pair-setup failed http=403") + end);
        finish(1);
    }
    if (has("pair_rejected")) {
        say(stderr, std::string("[ERROR] the receiver rejected the request") + end);
        finish(1);
    }
    if (has("pair_crlf")) say(stdout, "progress 1\rprogress 2\r");
    say(stdout, std::string("Please enter the PIN shown on the receiver") + end);

    std::string pin;
    char c;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') pin.push_back(c);
    logLine("pin " + pin);
    const char* expected = std::getenv("SKERRIN_STANDIN_PIN");
    if (pin != (expected ? expected : "1234")) {
        say(stderr, std::string("[ERROR] wrong PIN") + end);
        finish(1);
    }
    const std::string creds = credential(has("pair_short") ? 191 : 192);
    if (has("pair_split")) {
        say(stdout, "CREDENTIALS: " + creds.substr(0, 100));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        say(stdout, creds.substr(100) + end);
    } else {
        say(stdout, "CREDENTIALS:   " + creds + "  " + end);
    }
    finish(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (const char* scenario = std::getenv("SKERRIN_STANDIN_SCENARIO")) {
        std::stringstream words(scenario);
        std::string word;
        while (std::getline(words, word, ',')) {
            if (!word.empty()) gScenario.insert(word);
        }
    }
    const std::string mode = flag(args, "--ptp-daemon")   ? "daemon"
                             : flag(args, "--pair-setup") ? "pair"
                                                          : "sender";
    if (const char* folder = std::getenv("SKERRIN_STANDIN_LOG")) {
        const std::string path =
            std::string(folder) + "/" + mode + "-" + std::to_string(::getpid()) + ".log";
        gLogFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    struct sigaction action {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    startLifetimeGuard();

    for (const std::string& arg : args) logLine("arg " + arg);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("SKERRIN_", 0) == 0 && text.rfind("SKERRIN_STANDIN_", 0) != 0) {
            logLine("env " + text);
        }
    }
    if (mode == "daemon") return runDaemon();
    if (mode == "pair") return runPairing();
    return runSender(args);
}
