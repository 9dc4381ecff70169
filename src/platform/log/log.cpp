#include "platform/log/log.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ondrel {

namespace {

std::mutex gSinkMutex;
std::shared_ptr<const LogSink> gSink;

std::once_flag gOpenOnce;

int syslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return LOG_DEBUG;
        case LogLevel::info:
            return LOG_INFO;
        case LogLevel::notice:
            return LOG_NOTICE;
        case LogLevel::error:
            return LOG_ERR;
        case LogLevel::fault:
            return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// Length of a placeholder starting at format[i] == '%' (0 when it is none).
size_t placeholderLength(std::string_view format, size_t i) {
    std::string_view rest = format.substr(i + 1);
    size_t skip = 0;
    for (std::string_view privacy : {"{public}", "{private}"}) {
        if (rest.starts_with(privacy)) {
            skip = privacy.size();
            break;
        }
    }
    rest.remove_prefix(skip);
    for (std::string_view conversion :
         {"lld", "llu", "ld", "lu", "@", "s", "d", "i", "u", "f", "g"}) {
        if (rest.starts_with(conversion)) return 1 + skip + conversion.size();
    }
    return 0;
}

}  // namespace

LogArg::LogArg(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    text_ = buffer;
}

std::string formatMessage(std::string_view format, std::initializer_list<LogArg> args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        const size_t length = placeholderLength(format, i);
        if (length == 0) {
            out.push_back(c);
            continue;
        }
        if (next != args.end()) {
            out += next->text();
            ++next;
        } else {
            out += "(null)";
        }
        i += length - 1;
    }
    return out;
}

std::string escapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void logSystem(LogLevel level, std::string_view category, std::string_view message) {
    const std::string escaped = escapeForLog(message);
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    if (sink) {
        (*sink)(level, category, escaped);
        return;
    }
    // No LOG_PERROR or LOG_CONS: the log never falls back to a terminal.
    std::call_once(gOpenOnce, [] { openlog("ondrel", LOG_PID | LOG_NDELAY, LOG_USER); });
    if (category.empty()) {
        syslog(syslogPriority(level), "%s", escaped.c_str());
    } else {
        const std::string cat = escapeForLog(category);
        syslog(syslogPriority(level), "%s: %s", cat.c_str(), escaped.c_str());
    }
}

void logSystemf(LogLevel level, std::string_view category, std::string_view format,
                std::initializer_list<LogArg> args) {
    logSystem(level, category, formatMessage(format, args));
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
}

bool traceEnabled(const char* envVar) {
    return envVar && std::getenv(envVar) != nullptr;
}

void traceLine(const char* envVar, std::string_view line) {
    if (!traceEnabled(envVar)) return;
    std::string text = escapeForLog(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ondrel
