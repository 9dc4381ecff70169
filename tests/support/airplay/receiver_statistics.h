#pragma once
// What shairport-sync says of itself in its log with its statistics on: a heading naming the
// columns, then about every 8 s (1003 packets) a line of figures: its sync error over the
// interval (its output against the times the sender stamped on the sound), and its packet
// counts since the session began. Read by column name, so each of its heading's variants does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ondrel::testkit::airplayroom {

struct ReceiverStatisticsLine {
    double syncErrorMs = 0;
    uint64_t missing = 0, late = 0, tooLate = 0;
    size_t endsAt = 0;  // where the line ends in the log
    int session = 0;    // the heading comes again with each session, whose counts start at 0
};

// The statistics lines of one run's log, oldest first.
inline std::vector<ReceiverStatisticsLine> receiverStatistics(const std::string& log) {
    std::vector<ReceiverStatisticsLine> found;
    std::vector<std::string> columns;
    int session = 0;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        const size_t tag = line.find("\"player.c:");
        const size_t quote = tag == std::string::npos ? tag : line.find('"', tag + 1);
        if (quote == std::string::npos) continue;
        std::vector<std::string> fields;
        std::istringstream text(line.substr(quote + 1));
        for (std::string field; std::getline(text, field, ',');) {
            const size_t first = field.find_first_not_of(' ');
            fields.push_back(first == std::string::npos ? "" : field.substr(first));
        }
        if (fields.empty()) continue;
        if (fields[0] == "sync error in milliseconds" || fields[0] == "total packets") {
            columns = fields;
            ++session;
            continue;
        }
        if (columns.empty() || fields.size() != columns.size()) continue;
        ReceiverStatisticsLine figures;
        figures.endsAt = start;
        figures.session = session;
        bool numbers = true;
        for (size_t i = 0; i < fields.size() && numbers; ++i) {
            char* after = nullptr;
            const double value = std::strtod(fields[i].c_str(), &after);
            numbers = after != fields[i].c_str() && std::isfinite(value);
            const std::string& name = columns[i];
            const bool counted = name.find("packets") != std::string::npos;
            if (counted && value < 0) numbers = false;  // no count of the receiver's
            const auto count = static_cast<uint64_t>(std::clamp(numbers ? value : 0, 0.0, 1e15));
            if (name == "sync error in milliseconds") figures.syncErrorMs = value;
            if (name == "missing packets") figures.missing = count;
            if (name == "late packets") figures.late = count;
            if (name == "too late packets") figures.tooLate = count;
        }
        if (numbers) found.push_back(figures);
    }
    return found;
}

// The receiver's own account of a stretch of its log, from byte `from` to byte `until`: the
// lines written in it and the first after it (each line speaks of the interval before it),
// and the packets that went missing, came late or too late meanwhile.
struct ReceiverWindow {
    std::vector<double> syncErrorsMs;
    uint64_t missing = 0, late = 0, tooLate = 0;
    bool closed = false;  // a line written after `until` is in

    bool packetsOnTime() const { return missing == 0 && late == 0 && tooLate == 0; }
    double worstSyncErrorMs() const {
        double worst = 0;
        for (const double e : syncErrorsMs) worst = std::fabs(e) > std::fabs(worst) ? e : worst;
        return worst;
    }
    // The receiver's output itself strayed from the sender's timing while every packet came
    // in time: what the recording hears then is the receiver's, not the sender's.
    bool ownExcursion(double beyondMs) const {
        return packetsOnTime() && std::fabs(worstSyncErrorMs()) > beyondMs;
    }
    std::string describe() const {
        std::string out = "sync error";
        char text[48];
        for (const double e : syncErrorsMs) {
            std::snprintf(text, sizeof text, " %+.1f", e);
            out += text;
        }
        out += syncErrorsMs.empty() ? " none reported" : " ms";
        std::snprintf(text, sizeof text, "; packets missing %llu, late %llu, too late %llu",
                      static_cast<unsigned long long>(missing),
                      static_cast<unsigned long long>(late),
                      static_cast<unsigned long long>(tooLate));
        return out + text + (closed ? "" : " (its last interval not reported yet)");
    }
};

inline ReceiverWindow receiverWindow(const std::vector<ReceiverStatisticsLine>& lines, size_t from,
                                     size_t until) {
    ReceiverWindow window;
    ReceiverStatisticsLine previous;
    for (const ReceiverStatisticsLine& line : lines) {
        const bool sameSession = line.session == previous.session;
        const auto since = [&](uint64_t now, uint64_t then) {
            return sameSession && now >= then ? now - then : now;
        };
        if (line.endsAt > from) {
            window.syncErrorsMs.push_back(line.syncErrorMs);
            window.missing += since(line.missing, previous.missing);
            window.late += since(line.late, previous.late);
            window.tooLate += since(line.tooLate, previous.tooLate);
            if (line.endsAt > until) {
                window.closed = true;
                break;
            }
        }
        previous = line;
    }
    return window;
}

}  // namespace ondrel::testkit::airplayroom
