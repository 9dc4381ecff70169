#include "platform/net/tls_connection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/crypto/openssl_lifetime.h"
#include "platform/net/queued_handlers.h"
#include "platform/net/socket_util.h"

namespace ondrel {
namespace {

// The handshakes run on worker threads that can still be ending as the program exits.
[[maybe_unused]] const bool kOpenSslKept = crypto::keepOpenSslForTheProcess();

// The most recent OpenSSL error on this thread as text, the queue emptied.
std::string sslErrorText(const char* fallback) {
    unsigned long code = 0;
    unsigned long last = 0;
    while ((code = ERR_get_error()) != 0) last = code;
    if (last == 0) return fallback;
    char buffer[256];
    ERR_error_string_n(last, buffer, sizeof buffer);
    return buffer;
}

bool isAddressLiteral(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

struct TlsConnection::Impl : net_detail::QueuedHandlers<TlsConnection::Impl, TlsConnection::State> {
    struct PendingReceive {
        size_t maximum = 0;
        ReceiveHandler handler;
    };
    struct Outgoing {
        std::string bytes;
        SendCompletion completion;
    };

    std::string host;
    uint16_t port = 0;
    TlsOptions options;

    std::shared_ptr<TcpConnection> tcp;
    bool started = false;
    bool done = false;  // failed or cancelled: nothing more happens
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* fromPeer = nullptr;  // ciphertext received, read by the TLS engine (owned by ssl)
    BIO* toPeer = nullptr;    // ciphertext the TLS engine wrote, to be sent (owned by ssl)
    bool handshakeDone = false;
    bool tcpReceiving = false;
    bool peerClosed = false;
    std::optional<std::string> readError;
    std::string plain;  // decrypted, not yet handed over
    std::optional<PendingReceive> pendingReceive;
    std::deque<Outgoing> beforeReady;

    ~Impl() {
        if (ssl) SSL_free(ssl);
        if (context) SSL_CTX_free(context);
    }

    // A failed TLS connection stays failed: the cancel of its TCP connection that follows is
    // no news to the owner.
    void setStateLocked(State next, const std::string& error = {}) {
        if (state == State::failed) return;
        QueuedHandlers::setStateLocked(next, error);
    }

    void completeLocked(SendCompletion completion, std::optional<std::string> error) {
        if (!completion) return;
        postLocked(
            [completion = std::move(completion), error = std::move(error)] { completion(error); });
    }

    void failLocked(const std::string& error) {
        if (done) return;
        done = true;
        setStateLocked(State::failed, error);
        for (auto& item : beforeReady) completeLocked(std::move(item.completion), error);
        beforeReady.clear();
        if (pendingReceive) {
            postLocked([handler = std::move(pendingReceive->handler), error] {
                handler(std::string(), false, error);
            });
            pendingReceive.reset();
        }
        if (tcp) tcp->cancel();
    }

    bool makeSessionLocked();
    void onTcpState(TcpConnection::State tcpState, const std::string& error);
    void onCiphertext(std::string chunk, bool endOfStream, const std::optional<std::string>& error);
    bool driveHandshakeLocked();
    void readPlainLocked();
    void writePlainLocked(std::string bytes, SendCompletion completion);
    void flushLocked(SendCompletion completion = {});
    void armReceiveLocked();
    void deliverLocked();
};

bool TlsConnection::Impl::makeSessionLocked() {
    context = SSL_CTX_new(TLS_client_method());
    if (!context) return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (options.verifyPeer) {
        SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    ssl = SSL_new(context);
    if (!ssl) return false;
    fromPeer = BIO_new(BIO_s_mem());
    toPeer = BIO_new(BIO_s_mem());
    if (!fromPeer || !toPeer) {
        BIO_free(fromPeer);
        BIO_free(toPeer);
        fromPeer = toPeer = nullptr;
        return false;
    }
    SSL_set_bio(ssl, fromPeer, toPeer);
    SSL_set_connect_state(ssl);
    const bool literal = isAddressLiteral(host);
    if (!literal) SSL_set_tlsext_host_name(ssl, host.c_str());
    if (options.verifyPeer) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (literal) {
            X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        } else {
            X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
        }
    }
    return true;
}

void TlsConnection::Impl::onTcpState(TcpConnection::State tcpState, const std::string& error) {
    std::lock_guard lock(mutex);
    if (done) return;
    switch (tcpState) {
        case TcpConnection::State::ready:
            if (!makeSessionLocked()) {
                failLocked(sslErrorText("cannot make a TLS session"));
                return;
            }
            if (!driveHandshakeLocked()) return;
            armReceiveLocked();
            return;
        case TcpConnection::State::failed:
            failLocked(error.empty() ? "connection failed" : error);
            return;
        case TcpConnection::State::cancelled:
            failLocked("connection closed");
            return;
        default:
            return;
    }
}

// Moves the handshake on; false when it failed (the connection has then failed).
bool TlsConnection::Impl::driveHandshakeLocked() {
    if (handshakeDone) return true;
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    if (result == 1) {
        handshakeDone = true;
        flushLocked();
        setStateLocked(State::ready);
        std::deque<Outgoing> waiting;
        waiting.swap(beforeReady);
        for (auto& item : waiting)
            writePlainLocked(std::move(item.bytes), std::move(item.completion));
        return true;
    }
    const int reason = SSL_get_error(ssl, result);
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        flushLocked();
        return true;
    }
    std::string text = sslErrorText("TLS handshake failed");
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        text += std::string(": ") + X509_verify_cert_error_string(verify);
    }
    flushLocked();  // the alert, if any
    failLocked(text);
    return false;
}

void TlsConnection::Impl::onCiphertext(std::string chunk, bool endOfStream,
                                       const std::optional<std::string>& error) {
    std::lock_guard lock(mutex);
    tcpReceiving = false;
    if (done) return;
    if (!chunk.empty()) BIO_write(fromPeer, chunk.data(), static_cast<int>(chunk.size()));
    if (!driveHandshakeLocked()) return;
    if (handshakeDone) readPlainLocked();
    if (done) return;
    if (!handshakeDone && (endOfStream || error)) {
        failLocked(error ? *error : "the peer closed the connection during the TLS handshake");
        return;
    }
    if (endOfStream) peerClosed = true;
    if (error) readError = error;
    deliverLocked();
    armReceiveLocked();
}

void TlsConnection::Impl::readPlainLocked() {
    char buffer[16384];
    for (;;) {
        ERR_clear_error();
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got > 0) {
            plain.append(buffer, static_cast<size_t>(got));
            continue;
        }
        const int reason = SSL_get_error(ssl, got);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) break;
        if (reason == SSL_ERROR_ZERO_RETURN) {
            peerClosed = true;
            break;
        }
        readError = sslErrorText("TLS record error");
        break;
    }
    flushLocked();  // post-handshake messages the engine answers (key updates, alerts)
}

void TlsConnection::Impl::writePlainLocked(std::string bytes, SendCompletion completion) {
    if (bytes.empty()) {
        completeLocked(std::move(completion), std::nullopt);
        return;
    }
    ERR_clear_error();
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) {
        const std::string error = sslErrorText("TLS write failed");
        completeLocked(std::move(completion), error);
        failLocked(error);
        return;
    }
    flushLocked(std::move(completion));
}

// Hands every byte the TLS engine wrote to the TCP connection; the completion follows them.
void TlsConnection::Impl::flushLocked(SendCompletion completion) {
    std::string cipher;
    char buffer[16384];
    int got = 0;
    while ((got = BIO_read(toPeer, buffer, sizeof buffer)) > 0) {
        cipher.append(buffer, static_cast<size_t>(got));
    }
    if (cipher.empty()) {
        completeLocked(std::move(completion), std::nullopt);
        return;
    }
    if (!completion) {
        tcp->send(std::move(cipher));
        return;
    }
    // TCP completions already run on our queue; the owner's runs there too, unless the owner
    // has gone.
    std::weak_ptr<Impl> weak = weak_from_this();
    tcp->send(std::move(cipher),
              [weak, completion = std::move(completion)](const std::optional<std::string>& error) {
                  const auto self = weak.lock();
                  if (!self) return;
                  {
                      std::lock_guard lock(self->mutex);
                      if (self->silenced) return;
                  }
                  completion(error);
              });
}

void TlsConnection::Impl::armReceiveLocked() {
    if (tcpReceiving || done || peerClosed || readError || plain.size() >= maxBufferedBytes) return;
    tcpReceiving = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    tcp->receive(65536, [weak](std::string chunk, bool endOfStream,
                               const std::optional<std::string>& error) {
        if (const auto self = weak.lock()) self->onCiphertext(std::move(chunk), endOfStream, error);
    });
}

void TlsConnection::Impl::deliverLocked() {
    if (!pendingReceive) return;
    if (plain.empty() && !peerClosed && !readError) return;
    PendingReceive request = std::move(*pendingReceive);
    pendingReceive.reset();
    const size_t take = std::min(request.maximum, plain.size());
    std::string chunk = plain.substr(0, take);
    plain.erase(0, take);
    const bool ended = plain.empty() && peerClosed && !readError;
    std::optional<std::string> error;
    if (plain.empty() && readError) {
        error = readError;
        failLocked(*readError);  // after the handler is queued below
    }
    postLocked([handler = std::move(request.handler), chunk = std::move(chunk), ended, error] {
        handler(chunk, ended, error);
    });
    armReceiveLocked();
}

TlsConnection::TlsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<TlsConnection> TlsConnection::to(std::string host, uint16_t port,
                                                 TlsOptions options) {
    auto impl = std::make_shared<Impl>();
    impl->host = std::move(host);
    impl->port = port;
    impl->options = options;
    return std::shared_ptr<TlsConnection>(new TlsConnection(std::move(impl)));
}

TlsConnection::~TlsConnection() {
    impl_->silence();
    cancel();
}

void TlsConnection::setStateHandler(StateHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->stateHandler = std::move(handler);
}

void TlsConnection::start(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started || impl_->done) return;
    impl_->started = true;
    impl_->queue = queue;
    impl_->tcp = TcpConnection::to(impl_->host, impl_->port, impl_->options.tcp);
    std::weak_ptr<Impl> weak = impl_;
    impl_->tcp->setStateHandler([weak](TcpConnection::State state, const std::string& error) {
        if (const auto self = weak.lock()) self->onTcpState(state, error);
    });
    impl_->setStateLocked(State::preparing);
    impl_->tcp->start(queue);
    if (impl_->options.connectTimeoutSec > 0) {
        queue->asyncAfter(impl_->options.connectTimeoutSec, [weak] {
            const auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex);
            if (self->done || self->handshakeDone) return;
            self->failLocked(net_detail::errorText(ETIMEDOUT));
        });
    }
}

void TlsConnection::receive(size_t maximum, ReceiveHandler handler) {
    if (maximum == 0) maximum = 1;
    std::lock_guard lock(impl_->mutex);
    if (impl_->done) return;
    impl_->pendingReceive = Impl::PendingReceive{maximum, std::move(handler)};
    if (impl_->handshakeDone) {
        impl_->deliverLocked();
        impl_->armReceiveLocked();
    }
}

void TlsConnection::send(std::string bytes, SendCompletion completion) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->done) {
        impl_->completeLocked(std::move(completion), std::string("connection closed"));
        return;
    }
    if (!impl_->handshakeDone) {
        impl_->beforeReady.push_back(Impl::Outgoing{std::move(bytes), std::move(completion)});
        return;
    }
    impl_->writePlainLocked(std::move(bytes), std::move(completion));
}

void TlsConnection::cancel() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->done) return;
    impl_->done = true;
    if (impl_->handshakeDone && impl_->ssl) {
        ERR_clear_error();
        SSL_shutdown(impl_->ssl);  // close_notify; the peer's answer is not awaited
        impl_->flushLocked();
    }
    for (auto& item : impl_->beforeReady) {
        impl_->completeLocked(std::move(item.completion), std::string("connection closed"));
    }
    impl_->beforeReady.clear();
    impl_->pendingReceive.reset();
    impl_->setStateLocked(State::cancelled);
    if (impl_->tcp) impl_->tcp->cancel();
}

TlsConnection::State TlsConnection::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::string TlsConnection::remoteEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tcp ? impl_->tcp->remoteEndpoint() : std::string();
}

}  // namespace ondrel
