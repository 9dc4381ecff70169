#pragma once
// Test phones for the remote host: one interface over two independent clients, so that one
// table of scenarios runs against both. `CppPhone` is the shared library's PhoneClient (with a
// bare connection for what a well-behaved phone never does); `NodePhone` is a separate Node
// program that speaks the link from its own encoder. Events are short names: "needsCode",
// "paired", "ready", "refused" (text = reason), "macOutdated", "state", "pong", "closed".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/dispatch.h"

namespace ondrel::testkit {

struct PhoneEvent {
    std::string kind;
    std::string text;
};

class TestPhone {
  public:
    enum class Opening {
        hello,     // says hello as soon as the connection is up
        silent,    // says nothing
        outdated,  // says hello with protocol version 1
    };
    virtual ~TestPhone() = default;
    virtual void connect(uint16_t port, Opening opening) = 0;
    virtual void enterCode(const std::string& code) = 0;
    // A fresh hello on the open connection, under this phone's id or another.
    virtual void helloAgain(const std::string& phoneID) = 0;
    virtual void ping() = 0;
    // A line of exactly `bytes` bytes before its newline.
    virtual void sendLineOfBytes(size_t bytes) = 0;
    // A code sent without any hello before it.
    virtual void pairWithoutHello() = 0;
    virtual void close() = 0;
    virtual std::vector<PhoneEvent> events() = 0;
    virtual std::optional<std::string> token() = 0;
};

struct PhoneProfile {
    std::string phoneID;
    std::string name;
    std::optional<std::string> token;
};

std::unique_ptr<TestPhone> makeCppPhone(const PhoneProfile& profile, std::shared_ptr<Queue> queue);
// None when Node is missing.
std::unique_ptr<TestPhone> makeNodePhone(const PhoneProfile& profile);
bool haveNode();

}  // namespace ondrel::testkit
