#pragma once
// Small helpers shared by the TCP connection and listener. Internal to platform/net.

#include <sys/socket.h>

#include <string>

#include "platform/net/tcp_connection.h"

namespace ondrel::net_detail {

// The system's text for an errno value.
std::string errorText(int error);
// No-delay and keep-alive as the options say; failures are ignored (the socket still works).
void applyOptions(int fd, const TcpOptions& options);
// "1.2.3.4:80" or "[::1]:80".
std::string endpointText(const sockaddr* address, socklen_t length);
// The address alone: "1.2.3.4" (an IPv4-mapped IPv6 address too) or "::1"; empty when unknown.
std::string hostText(const sockaddr* address, socklen_t length);
// An eventfd used to wake a polling thread; -1 when it cannot be made.
int makeWakeFd();
void wake(int wakeFd);
void drainWake(int wakeFd);

}  // namespace ondrel::net_detail
