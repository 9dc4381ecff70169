#pragma once
// The phone's end of the remote link, built only from the shared pieces: it connects to a
// computer, runs the phone's half of the handshake (with a deadline for every answer it waits
// for), keeps a clock sync from its pings, and hands every other message to its owner. Test
// clients and tools stand in for the phone remote with it.
// Lives on its queue: every public call and every event comes on that queue.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "remotekit/remote/handshake.h"
#include "remotekit/remote/line_codec.h"
#include "remotekit/remote/mac_message.h"
#include "remotekit/remote/phone_message.h"
#include "remotekit/remote/remote_clock.h"
#include "remotekit/remote/remote_connection.h"

namespace ondrel {

class PhoneClient : public std::enable_shared_from_this<PhoneClient> {
  public:
    struct Event {
        enum class Kind {
            needsCode,    // the computer shows a code: call enterCode()
            paired,       // pairing by code succeeded; `text` is the new token to store
            ready,        // the computer accepted this phone's proof
            macOutdated,  // the computer's protocol is too old
            refused,      // pairRefused; `text` is the computer's reason
            failed,       // a pairing by code that did not complete
            message,      // any other message of the computer, in `message`
            timedOut,     // the computer did not answer in time; the connection is closed
            closed,       // the connection ended
        };
        Kind kind = Kind::message;
        std::string text;
        std::optional<MacMessage> message;
    };

    struct Options {
        // How long an answer from the computer may take (to a hello, a proof or a code).
        double answerTimeoutSec = 10;
        // The longest line read from the computer (artwork lines are large).
        int64_t macLineBytes = LineCodec::maxLineBytes;
    };

    static std::shared_ptr<PhoneClient> make(std::string phoneID, std::string phoneName,
                                             std::optional<std::string> token,
                                             std::shared_ptr<Queue> queue, Options options);

    std::function<void(const Event& event)> onEvent;

    // Connects and says hello once the connection is ready.
    void connect(const std::string& host, uint16_t port);
    // The same over a connection made elsewhere (one from a chosen source address, say).
    void connect(std::shared_ptr<TcpConnection> transport);
    // Sends the code the user typed.
    void enterCode(const std::string& code);
    // Sends any message (commands once ready).
    void send(const PhoneMessage& message);
    // Sends a clock ping stamped with this end's clock; the pong feeds clockSync().
    void ping();
    void close();

    const PhoneHandshake& handshake() const { return handshake_; }
    const ClockSync& clockSync() const { return clockSync_; }
    // The computer's name from its latest welcome, cleaned for showing.
    const std::string& macName() const { return macName_; }
    const std::optional<MacState>& lastState() const { return lastState_; }
    bool isReady() const { return ready_; }

  private:
    PhoneClient(std::string phoneID, std::string phoneName, std::optional<std::string> token,
                std::shared_ptr<Queue> queue, Options options);

    void handle(const MacMessage& message);
    void emit(Event event);
    void expectAnswer();
    void answered() { ++answerGeneration_; }

    std::shared_ptr<Queue> queue_;
    Options options_;
    PhoneHandshake handshake_;
    ClockSync clockSync_{64};
    std::shared_ptr<RemoteConnection<PhoneMessage, MacMessage>> link_;
    std::string macName_;
    std::optional<MacState> lastState_;
    bool ready_ = false;
    bool closed_ = false;
    int64_t nextPingID_ = 1;
    uint64_t answerGeneration_ = 0;
};

}  // namespace ondrel
