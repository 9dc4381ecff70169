// While sending: the engine's per-slot measurements copied into the rows ten times a second, the
// drift log, and the levels the meters and traces draw.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/model/app_model.h"
#include "app/model/repeating_timer.h"
#include "core/engine/debug_log_writer.h"
#include "core/engine/multi_output_engine.h"
#include "platform/clock/clock.h"
#include "platform/defaults/defaults.h"

namespace ondrel {

namespace {

constexpr double kLatenessStepMs = 1.0;
constexpr double kMeasureHintAfterSec = 120.0;
constexpr double kStalledAfterSec = 12.0;

std::string fixed(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, std::isfinite(value) ? value : 0.0);
    return buffer;
}

}  // namespace

void AppModel::telemetryTick() {
    const double now = monotonicNow();
    const bool logging = defaults_.boolValue("debugLog");
    std::string line;
    if (logging) {
        const double wall =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        line = fixed("%.3f", wall);
    }
    // An output whose reader lost its lock shows as not playing (and is started over) before
    // its figures are read.
    engine_->watchReaders();
    const int count = static_cast<int>(rows().size());
    for (int i = 0; i < count; ++i) {
        const MultiOutputEngine::Telemetry t = engine_->telemetry(i);
        if (std::round(t.ppm) != std::round(rows()[i].ppm)) {
            updateRow(i, [&](RowState& row) { row.ppm = t.ppm; });
        }
        const double late = engine_->lateMs(i);
        if (std::fabs(late - rows()[i].engineLateMs) >= kLatenessStepMs) {
            updateRow(i, [late](RowState& row) { row.engineLateMs = late; });
            pushDelays();
        }
        if (t.primed != rows()[i].primed) {
            updateRow(i, [&](RowState& row) {
                row.primed = t.primed;
                row.primedSince = t.primed ? std::optional<double>(now) : std::nullopt;
            });
        }
        const RowState& row = rows()[i];
        if (!row.measureHintDue && row.primedSince &&
            now - *row.primedSince > kMeasureHintAfterSec) {
            updateRow(i, [](RowState& r) { r.measureHintDue = true; });
        }
        const std::optional<double> mark =
            nextClipMark(rows()[i].eqClippedAt, engine_->takeEQClip(i), now);
        updateRow(i, [&](RowState& r) { r.eqClippedAt = mark; });
        const bool opening = engine_->isOpening(i);
        updateRow(i, [opening](RowState& r) { r.starting = opening; });
        if (!rows()[i].connectStalled && rows()[i].connectingSince &&
            now - *rows()[i].connectingSince > kStalledAfterSec) {
            updateRow(i, [](RowState& r) { r.connectStalled = true; });
        }
        if (logging) {
            line += "," + fixed("%.2f", t.fillErrMs) + "," + fixed("%.1f", t.ppm) + "," +
                    fixed("%.0f", engine_->nominalRates()[static_cast<size_t>(i)]);
        }
    }
    masterEQClippedAt.set(nextClipMark(masterEQClippedAt(), engine_->takeMasterEQClip(), now));
    if (logging) debugLog_->append(line + "\n");
}

void AppModel::stopTelemetry() {
    if (telemetryTimer_) telemetryTimer_->invalidate();
    telemetryTimer_.reset();
    debugLog_->close();
    for (int i = 0; i < static_cast<int>(rows().size()); ++i) {
        updateRow(i, [](RowState& row) {
            row.ppm = 0;
            row.primed = false;
            row.eqClippedAt.reset();
            row.primedSince.reset();
            row.measureHintDue = false;
        });
    }
    masterEQClippedAt.set(std::nullopt);
}

// ---- levels -------------------------------------------------------------------------------

double AppModel::earliestDelayMs() const {
    std::optional<double> earliest;
    for (const RowState& row : rows()) {
        if (row.isAssigned()) earliest = std::min(earliest.value_or(row.delayMs), row.delayMs);
    }
    return earliest.value_or(0);
}

int AppModel::spreadMs() const {
    std::optional<double> lo, hi;
    for (const RowState& row : rows()) {
        if (!row.isAssigned()) continue;
        lo = std::min(lo.value_or(row.delayMs), row.delayMs);
        hi = std::max(hi.value_or(row.delayMs), row.delayMs);
    }
    return lo ? static_cast<int>(std::round(*hi - *lo)) : 0;
}

bool AppModel::drawsWaveform(int slot) const {
    const RowState* row = rowAt(slot);
    if (!row || row->disabled) return false;
    if (row->isLocal() && !row->deviceUID) return false;
    if (isMissing(slot)) return false;
    return isRunning() ? row->connected : true;
}

double AppModel::level(int slot, double at) {
    if (levelsAt_ != at) refreshLevels(at);
    if (slot < 0 || slot >= static_cast<int>(levels_.size())) return 0;
    return levels_[static_cast<size_t>(slot)];
}

void AppModel::refreshLevels(double at) {
    const double dt = at - levelsAt_;
    levelsAt_ = at;
    const size_t count = rows().size();
    if (levels_.size() != count) levels_.assign(count, 0.0);
    std::vector<double> target(count, 0.0);
    if (isRunning()) {
        const double earliest = earliestDelayMs();
        std::vector<double> ago(count, 0.0);
        double longest = 0;
        for (size_t i = 0; i < count; ++i) {
            ago[i] = std::max(0.0, (rows()[i].delayMs - earliest) / 1000.0);
            longest = std::max(longest, ago[i]);
        }
        const double span = longest + 0.12;
        engine_->fillCaptureEnvelope(levelBuffer_, span);
        for (size_t i = 0; i < count; ++i) {
            const RowState& row = rows()[i];
            if (!drawsWaveform(static_cast<int>(i)) || row.muted) continue;
            const double v = envelopeValue(levelBuffer_, ago[i], span);
            target[i] = std::min(1.0, std::sqrt(std::max(0.0, v)) * row.volume * masterVolume());
        }
    }
    const double step = std::clamp(std::isfinite(dt) ? dt : 0.25, 0.001, 0.25);
    for (size_t i = 0; i < count; ++i) {
        const double tau = target[i] > levels_[i] ? 0.055 : 0.32;
        levels_[i] += (target[i] - levels_[i]) * (1.0 - std::exp(-step / tau));
        if (std::fabs(levels_[i] - target[i]) < 0.0015) levels_[i] = target[i];
    }
}

double AppModel::envelopeValue(std::span<const float> buffer, double timeAgo, double span) {
    const size_t n = buffer.size();
    if (n < 2) return 0;
    if (std::isnan(timeAgo) || timeAgo < 0 || timeAgo > span || !(span > 0)) return 0;
    const double p = (1.0 - timeAgo / span) * static_cast<double>(n - 1);
    const size_t i = std::min(static_cast<size_t>(p), n - 2);
    const float difference = buffer[i + 1] - buffer[i];
    return static_cast<double>(buffer[i]) + (p - static_cast<double>(i)) * difference;
}

}  // namespace ondrel
