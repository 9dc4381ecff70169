#pragma once
// System-log lines. Everything the application logs goes to syslog(3) under the ident
// "ondrel" (the journal on a systemd machine); nothing is ever written to standard output.
// Values from outside (device names, error texts) are substituted into a fixed format in one
// pass and never used as a format themselves. Never call from an audio callback.
// Any thread may log.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ondrel {

enum class LogLevel { debug, info, notice, error, fault };

// One value to put into a log format; numbers are turned into text here so that the
// format never decides how many arguments it reads.
class LogArg {
  public:
    LogArg(std::string_view text) : text_(text) {}
    LogArg(const std::string& text) : text_(text) {}
    LogArg(const char* text) : text_(text ? text : "(null)") {}
    LogArg(bool value) : text_(value ? "true" : "false") {}
    LogArg(int value) : text_(std::to_string(value)) {}
    LogArg(long value) : text_(std::to_string(value)) {}
    LogArg(long long value) : text_(std::to_string(value)) {}
    LogArg(unsigned value) : text_(std::to_string(value)) {}
    LogArg(unsigned long value) : text_(std::to_string(value)) {}
    LogArg(unsigned long long value) : text_(std::to_string(value)) {}
    LogArg(double value);
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Replaces the placeholders of `format` with `args` in order, in one pass: "%@", "%s",
// "%d", "%ld", "%lld", "%u", "%f", "%g" and their "%{public}"/"%{private}" forms take the
// next argument as text; "%%" is a percent sign. A placeholder without an argument reads
// "(null)"; surplus arguments are dropped. Substituted text is never scanned again.
std::string formatMessage(std::string_view format, std::initializer_list<LogArg> args);

// Makes a value safe to put on one log line: control characters become escapes (\n, \t,
// \xNN) so that outside text cannot forge extra lines.
std::string escapeForLog(std::string_view text);

// Writes one line to the system log: "<category>: <message>", or the message alone when the
// category is empty. The message is escaped with escapeForLog().
void logSystem(LogLevel level, std::string_view category, std::string_view message);

// logSystem(level, category, formatMessage(format, args)).
void logSystemf(LogLevel level, std::string_view category, std::string_view format,
                std::initializer_list<LogArg> args);

// Tests capture lines instead of sending them to syslog; an empty function restores
// syslog. The sink gets the level, the category and the escaped message.
using LogSink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;
void setLogSink(LogSink sink);

// Debug trace lines to standard error, only while the environment variable `envVar` is
// present, e.g. "ONDREL_CAST_DEBUG" with lines beginning "[cast]".
bool traceEnabled(const char* envVar);
void traceLine(const char* envVar, std::string_view line);

}  // namespace ondrel
