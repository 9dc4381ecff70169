// The Node phone (tests/peers/node/remote_phone.mjs) as a test phone: commands go to its
// standard input as JSON lines, its events come back on its standard output.

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/line_reader.h"
#include "remote_phones.h"

#ifndef ONDREL_NODE_EXECUTABLE
#define ONDREL_NODE_EXECUTABLE ""
#endif

namespace ondrel::testkit {
namespace {

using nlohmann::json;

SpawnOptions launch() {
    SpawnOptions options;
    options.executable = ONDREL_NODE_EXECUTABLE;
    options.arguments = {ONDREL_REMOTE_PHONE_SCRIPT};
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/tmp"};
    options.stdinMode = Stdio::pipe;
    options.stdoutMode = Stdio::pipe;
    options.stderrMode = Stdio::merge;
    return options;
}

class NodePhone final : public TestPhone {
  public:
    explicit NodePhone(PhoneProfile profile)
        : profile_(std::move(profile)), child_(ChildProcess::spawn(launch())) {
        reader_ = std::thread([this] { readLines(); });
    }
    ~NodePhone() override {
        child_.closeStdin();
        if (!child_.waitFor(2.0)) child_.terminate(1.0);
        if (reader_.joinable()) reader_.join();
    }

    void connect(uint16_t port, Opening opening) override {
        const char* names[] = {"hello", "silent", "outdated"};
        command({{"cmd", "connect"},
                 {"port", port},
                 {"opening", names[static_cast<int>(opening)]},
                 {"phoneID", profile_.phoneID},
                 {"name", profile_.name},
                 {"token", profile_.token ? json(*profile_.token) : json(nullptr)}});
    }
    void enterCode(const std::string& code) override { command({{"cmd", "code"}, {"code", code}}); }
    void helloAgain(const std::string& phoneID) override {
        command({{"cmd", "hello"}, {"phoneID", phoneID}});
    }
    void ping() override { command({{"cmd", "ping"}}); }
    void sendLineOfBytes(size_t bytes) override { command({{"cmd", "line"}, {"bytes", bytes}}); }
    void pairWithoutHello() override { command({{"cmd", "pairWithoutHello"}}); }
    void close() override { command({{"cmd", "close"}}); }

    std::vector<PhoneEvent> events() override {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::optional<std::string> token() override {
        std::lock_guard lock(mutex_);
        return token_;
    }

  private:
    void command(const json& line) { child_.writeStdin(line.dump() + "\n"); }

    void readLines() {
        LineReader lines(child_.stdoutFd());
        while (auto line = lines.next()) {
            const json event = json::parse(*line, nullptr, false);
            std::lock_guard lock(mutex_);
            if (!event.is_object() || !event.contains("event")) {
                events_.push_back({"output", *line});  // a Node error, kept for the failure text
                continue;
            }
            PhoneEvent out{event.value("event", ""), ""};
            if (out.kind == "refused") out.text = event.value("reason", "");
            if (out.kind == "paired") token_ = out.text = event.value("token", "");
            events_.push_back(std::move(out));
        }
    }

    PhoneProfile profile_;
    ChildProcess child_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<PhoneEvent> events_;
    std::optional<std::string> token_;
};

}  // namespace

bool haveNode() {
    const std::string node = ONDREL_NODE_EXECUTABLE;
    return !node.empty() && node.find("NOTFOUND") == std::string::npos &&
           std::filesystem::exists(node);
}

std::unique_ptr<TestPhone> makeNodePhone(const PhoneProfile& profile) {
    return std::make_unique<NodePhone>(profile);
}

}  // namespace ondrel::testkit
