#include "platform/net/tcp_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/net/queued_handlers.h"
#include "platform/net/socket_util.h"

namespace ondrel {

using namespace net_detail;

struct TcpConnection::Impl : QueuedHandlers<TcpConnection::Impl, TcpConnection::State> {
    struct Outgoing {
        std::string bytes;
        size_t offset = 0;
        SendCompletion completion;
    };
    struct PendingReceive {
        size_t maximum = 0;
        ReceiveHandler handler;
    };

    TcpOptions options;
    std::string host;
    uint16_t port = 0;
    bool outgoingConnection = false;
    int wakeFd = -1;

    int fd = -1;
    bool started = false;
    bool cancelRequested = false;
    bool threadDone = false;
    bool endOfStream = false;
    bool overflowed = false;
    std::optional<PendingReceive> pendingReceive;
    std::deque<Outgoing> outgoing;
    size_t queuedBytes = 0;
    std::string remote;
    PeerQuota::Place place;  // given back when the socket is closed
    std::thread thread;

    ~Impl() {
        if (fd >= 0) close(fd);
        if (wakeFd >= 0) close(wakeFd);
    }

    void completeSendLocked(SendCompletion completion, std::optional<std::string> error) {
        if (!completion) return;
        postLocked(
            [completion = std::move(completion), error = std::move(error)] { completion(error); });
    }

    bool wantsStop() {
        std::lock_guard lock(mutex);
        return cancelRequested;
    }

    int connectOutgoing(std::string& error);
    bool waitWritable(int sock);
    bool flushLocked(int sock, std::string& error);
    void drainForCancel(int sock);
    void run();
    void finish(int sock);
};

int TcpConnection::Impl::connectOutgoing(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        error = gai_strerror(status);
        return -1;
    }
    int connected = -1;
    error = "no address";
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        const int sock =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) {
            error = errorText(errno);
            continue;
        }
        if (::connect(sock, a->ai_addr, a->ai_addrlen) == 0) {
            connected = sock;
            break;
        }
        if (errno != EINPROGRESS) {
            error = errorText(errno);
            close(sock);
            continue;
        }
        if (!waitWritable(sock)) {  // cancelled while connecting
            close(sock);
            error.clear();
            break;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError == 0) {
            connected = sock;
        } else {
            error = errorText(soError);
            close(sock);
        }
    }
    freeaddrinfo(found);
    return connected;
}

// Waits for a connecting socket; false when the connection was cancelled meanwhile.
bool TcpConnection::Impl::waitWritable(int sock) {
    for (;;) {
        // After a cancel the socket is looked at once more without waiting: a connection that
        // is up (or failed, which SO_ERROR tells) still sends what was queued.
        const bool stop = wantsStop();
        pollfd fds[2] = {{sock, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, stop ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (fds[0].revents) return true;
        if (stop) return false;
        if (fds[1].revents) drainWake(wakeFd);
    }
}

// Writes what the socket takes now. False, with the error, when the socket failed.
bool TcpConnection::Impl::flushLocked(int sock, std::string& error) {
    while (!outgoing.empty()) {
        Outgoing& front = outgoing.front();
        const size_t left = front.bytes.size() - front.offset;
        if (left > 0) {
            const ssize_t sent =
                ::send(sock, front.bytes.data() + front.offset, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                error = errorText(errno);
                return false;
            }
            front.offset += static_cast<size_t>(sent);
            queuedBytes -= static_cast<size_t>(sent);
            if (front.offset < front.bytes.size()) continue;
        }
        completeSendLocked(std::move(front.completion), std::nullopt);
        outgoing.pop_front();
    }
    return true;
}

// A cancel sends what is queued first, as far as the peer takes it within a second, so a
// reply queued just before the cancel arrives whole. The owner going away ends the wait.
void TcpConnection::Impl::drainForCancel(int sock) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            std::string ignored;
            if (silenced || !flushLocked(sock, ignored) || outgoing.empty()) return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        pollfd fds[2] = {{sock, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return;
        if (fds[1].revents) drainWake(wakeFd);
    }
}

void TcpConnection::Impl::run() {
    int sock = -1;
    {
        std::lock_guard lock(mutex);
        setStateLocked(State::preparing);
        sock = fd;
    }
    if (outgoingConnection) {
        std::string error;
        sock = connectOutgoing(error);
        std::lock_guard lock(mutex);
        if (sock < 0) {
            if (!cancelRequested) setStateLocked(State::failed, error);
        } else {
            fd = sock;
        }
    }
    if (sock < 0) {
        finish(-1);
        return;
    }
    applyOptions(sock, options);
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        std::string endpoint;
        if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
            endpoint = endpointText(reinterpret_cast<sockaddr*>(&peer), length);
        }
        std::lock_guard lock(mutex);
        remote = endpoint;
        if (!cancelRequested) setStateLocked(State::ready);
    }

    std::string buffer;
    for (;;) {
        bool wantRead = false;
        bool wantWrite = false;
        {
            std::lock_guard lock(mutex);
            if (cancelRequested) break;
            if (overflowed) {
                setStateLocked(State::failed, "the peer does not read what is sent");
                break;
            }
            wantRead = pendingReceive.has_value() && !endOfStream;
            wantWrite = !outgoing.empty();
        }
        const short events =
            static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        // A socket with nothing wanted is left out, so a hang-up does not wake the loop
        // until someone asks for bytes again.
        pollfd fds[2] = {{events ? sock : -1, events, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard lock(mutex);
            setStateLocked(State::failed, errorText(errno));
            break;
        }
        if (fds[1].revents) drainWake(wakeFd);
        const short revents = fds[0].revents;
        if (wantWrite && (revents & (POLLOUT | POLLERR | POLLHUP))) {
            std::lock_guard lock(mutex);
            std::string error;
            if (!flushLocked(sock, error)) {
                setStateLocked(State::failed, error);
                break;
            }
        }
        if (wantRead && (revents & (POLLIN | POLLERR | POLLHUP))) {
            std::optional<PendingReceive> request;
            {
                std::lock_guard lock(mutex);
                request = std::move(pendingReceive);
                pendingReceive.reset();
            }
            if (!request) continue;
            buffer.resize(request->maximum);
            const ssize_t got = recv(sock, buffer.data(), buffer.size(), MSG_DONTWAIT);
            const int receiveErrno = errno;
            std::lock_guard lock(mutex);
            if (got > 0) {
                postLocked([handler = std::move(request->handler),
                            chunk = buffer.substr(0, static_cast<size_t>(got))] {
                    handler(chunk, false, std::nullopt);
                });
            } else if (got == 0) {
                endOfStream = true;
                postLocked([handler = std::move(request->handler)] {
                    handler(std::string(), true, std::nullopt);
                });
            } else if (receiveErrno == EAGAIN || receiveErrno == EWOULDBLOCK ||
                       receiveErrno == EINTR) {
                pendingReceive = std::move(request);
            } else {
                const std::string error = errorText(receiveErrno);
                postLocked([handler = std::move(request->handler), error] {
                    handler(std::string(), false, error);
                });
                setStateLocked(State::failed, error);
                break;
            }
        }
    }
    finish(sock);
}

void TcpConnection::Impl::finish(int sock) {
    if (sock >= 0 && wantsStop()) drainForCancel(sock);
    std::lock_guard lock(mutex);
    if (sock >= 0) close(sock);
    fd = -1;
    place = PeerQuota::Place();
    for (auto& item : outgoing)
        completeSendLocked(std::move(item.completion), std::string("connection closed"));
    outgoing.clear();
    queuedBytes = 0;
    threadDone = true;
    if (cancelRequested) setStateLocked(State::cancelled);
}

TcpConnection::TcpConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<TcpConnection> TcpConnection::to(std::string host, uint16_t port,
                                                 TcpOptions options) {
    auto impl = std::make_shared<Impl>();
    impl->options = options;
    impl->host = std::move(host);
    impl->port = port;
    impl->outgoingConnection = true;
    impl->wakeFd = makeWakeFd();
    return std::shared_ptr<TcpConnection>(new TcpConnection(std::move(impl)));
}

std::shared_ptr<TcpConnection> TcpConnection::adopt(int socketFd, TcpOptions options,
                                                    PeerQuota::Place place) {
    auto impl = std::make_shared<Impl>();
    impl->options = options;
    impl->fd = socketFd;
    impl->place = std::move(place);
    impl->wakeFd = makeWakeFd();
    // Known at once, so that a server can weigh the peer before it starts the connection.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socketFd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        impl->remote = endpointText(reinterpret_cast<sockaddr*>(&peer), length);
    }
    return std::shared_ptr<TcpConnection>(new TcpConnection(std::move(impl)));
}

TcpConnection::~TcpConnection() {
    impl_->silence();
    wake(impl_->wakeFd);  // ends a cancel's wait for the peer to take what was queued
    cancel();
    joinUnlessSelf(impl_->thread);
}

void TcpConnection::setStateHandler(StateHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->stateHandler = std::move(handler);
}

void TcpConnection::start(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started || impl_->cancelRequested) return;
    impl_->started = true;
    impl_->queue = std::move(queue);
    if (impl_->wakeFd < 0) {
        impl_->threadDone = true;
        impl_->setStateLocked(State::failed, "cannot make an event descriptor");
        return;
    }
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

void TcpConnection::receive(size_t maximum, ReceiveHandler handler) {
    if (maximum == 0) maximum = 1;
    std::lock_guard lock(impl_->mutex);
    if (impl_->endOfStream) {
        impl_->postLocked(
            [handler = std::move(handler)] { handler(std::string(), true, std::nullopt); });
        return;
    }
    if (impl_->cancelRequested || impl_->threadDone) return;
    impl_->pendingReceive = Impl::PendingReceive{maximum, std::move(handler)};
    wake(impl_->wakeFd);
}

void TcpConnection::send(std::string bytes, SendCompletion completion) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->cancelRequested || impl_->threadDone || impl_->overflowed) {
        impl_->completeSendLocked(std::move(completion), std::string("connection closed"));
        return;
    }
    if (impl_->queuedBytes + bytes.size() > maxQueuedSendBytes) {
        impl_->overflowed = true;
        impl_->completeSendLocked(std::move(completion),
                                  std::string("the peer does not read what is sent"));
        wake(impl_->wakeFd);
        return;
    }
    impl_->queuedBytes += bytes.size();
    impl_->outgoing.push_back(Impl::Outgoing{std::move(bytes), 0, std::move(completion)});
    wake(impl_->wakeFd);
}

void TcpConnection::cancel() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->cancelRequested) return;
    impl_->cancelRequested = true;
    if (!impl_->started || impl_->threadDone) {
        if (impl_->fd >= 0) {
            close(impl_->fd);
            impl_->fd = -1;
        }
        impl_->place = PeerQuota::Place();
        for (auto& item : impl_->outgoing) {
            impl_->completeSendLocked(std::move(item.completion), std::string("connection closed"));
        }
        impl_->outgoing.clear();
        impl_->setStateLocked(State::cancelled);
        return;
    }
    wake(impl_->wakeFd);
}

TcpConnection::State TcpConnection::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::string TcpConnection::remoteEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->remote;
}

}  // namespace ondrel
