// libFuzzer target: the HTTP head reader and parser, through a real socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/webio/http_request.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto request = ondrel::HTTPRequest::parse(ondrel::decodeUtf8Lossy(text))) {
        (void)request->isWebSocketUpgrade();
        for (const auto& [name, value] : request->headers) {
            for (char c : name) {
                if (c >= 'A' && c <= 'Z') std::abort();
            }
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // The whole input, then end of stream: read() must answer within its limits.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = send(pair[1], data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    ondrel::AcceptedSocket server(pair[0], "");
    if (const auto got = ondrel::HTTPRequest::read(server, 1.0, 1.0)) {
        if (got->second.size() > ondrel::HTTPRequest::maxHeadBytes) std::abort();
    }
    close(pair[1]);
    return 0;
}
