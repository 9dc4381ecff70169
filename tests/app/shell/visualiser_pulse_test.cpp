// The visualisers in the main window's well, end to end on a private PulseAudio daemon: sending
// to three outputs, the middle one set 500 ms behind the left and the right one muted. A 1 kHz
// tone played into the capture sink lifts the spectrum analysers of the left and the middle
// output highest in the band that holds 1 kHz, the middle one 500 ms after the left, while the
// muted output's stays at the floor; a burst reaches the right edge of the middle sheet 500 ms
// after the left's and leaves the muted sheet flat; a bass kick starts a dolphin's breach from
// the left output, another from the middle one 500 ms later, and none from the muted one. Each
// style is pictured under <build>/screenshots/main/.

#include <gtest/gtest.h>

#include <QEvent>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "app/model/app_model.h"
#include "app/shell/app_shell.h"
#include "app/views/main_window/main_window.h"
#include "app/views/visualisers/visualiser_well.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "support/wait.h"
#include "three_outputs_on_pulse.h"
#include "uikit/motion.h"

namespace ondrel::testkit {
namespace {

constexpr double kBehindSec = 0.5;  // how far the middle output plays behind the left
constexpr size_t kLeft = 0, kMiddle = 1, kRight = 2;

// Stereo: a fifth of a second of silence, `seconds` of a sine at `hz` (falling away with the
// time constant `decaySec` when that is above 0), then a fifth of a second of silence. It comes
// in and goes out over 5 ms, so its edges make no clicks down in the bass.
std::vector<float> toneBurst(double hz, double amplitude, double seconds, double decaySec = 0) {
    const size_t lead = kRate / 5, length = size_t(kRate * seconds);
    std::vector<float> samples(2 * (2 * lead + length), 0.0f);
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / kRate;
        const double edge = std::min({1.0, t / 0.005, (seconds - t) / 0.005});
        const double fall = (decaySec > 0 ? std::exp(-t / decaySec) : 1.0) *
                            (0.5 - 0.5 * std::cos(M_PI * std::max(edge, 0.0)));
        const auto v = float(amplitude * fall * std::sin(2 * M_PI * hz * t));
        samples[2 * (lead + i)] = samples[2 * (lead + i) + 1] = v;
    }
    return samples;
}

// Calls `painted` for every paint of a widget once that paint is over (as the next one
// begins), with the frame clock's time at which it began: the state the widget keeps is then
// what that paint left.
class PaintLog : public QObject {
  public:
    PaintLog(QWidget* widget, std::function<void(double)> painted)
        : widget_(widget), painted_(std::move(painted)) {
        widget->installEventFilter(this);
    }
    ~PaintLog() override {
        if (widget_) widget_->removeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (began_) painted_(*began_);
            began_ = FrameClock::shared().now();
        }
        return false;
    }

  private:
    QPointer<QWidget> widget_;
    std::function<void(double)> painted_;
    std::optional<double> began_;
};

// A paint at which a layer first showed the sound, and the interval from the paint before.
struct Onset {
    double at = 0;
    double frame = 0;
};

std::optional<Onset> onset(const std::vector<double>& times,
                           const std::function<double(size_t)>& value, double threshold) {
    for (size_t i = 1; i < times.size(); ++i) {
        if (value(i) > threshold) return Onset{times[i], times[i] - times[i - 1]};
    }
    return std::nullopt;
}

// The middle output shows the sound kBehindSec after the left, within two frames either way: a
// frame is a sixtieth of a second, or the longer paint interval at the two onsets when they are
// known only to the paint. An onset read from the newest capture (`byCapture`) can come up to
// a record fragment later again: the capture arrives a fragment at a time, and the sound's
// start and the point half a second after it lie at different places in their fragments.
void expectBehind(const std::optional<Onset>& left, const std::optional<Onset>& middle,
                  const char* where, bool byCapture) {
    ASSERT_TRUE(left.has_value()) << "the sound never shows on the left output's " << where;
    ASSERT_TRUE(middle.has_value()) << "the sound never shows on the middle output's " << where;
    const double frame = std::max({left->frame, middle->frame, 1.0 / 60});
    const double fragment = byCapture ? PulseAudioSystem::Options{}.recordFragmentSec : 0.0;
    std::printf("%s: the middle output %.1f ms after the left, frames of %.1f ms\n", where,
                1000 * (middle->at - left->at), 1000 * frame);
    EXPECT_NEAR(middle->at - left->at, kBehindSec, 2 * frame + fragment) << where;
}

// The band of a 48-band analyser whose bins hold `hz`.
size_t bandHolding(const SpectrumAnalyser& analyser, double hz) {
    const int bin =
        int(std::lround(hz * SpectrumAnalyser::blockSize / SpectrumAnalyser::sampleRate));
    const std::vector<int>& edges = analyser.edges();
    size_t band = 0;
    while (band + 1 < edges.size() - 1 && edges[band + 1] <= bin) ++band;
    return band;
}

using VisualisersOnPulse = ThreeOutputsOnPulse;

TEST_F(VisualisersOnPulse, EachOutputsLayerShowsTheCaptureAtItsDelayAndVolume) {
    if (!server) return;
    runOndrelWith([&](AppShell& shell) {
        AppModel& model = shell.model();
        model.setVisualiserStyle(VisualiserStyle::spectrum);
        std::vector<int> slots;
        addOutputsAndSend(shell, slots);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(std::is_sorted(slots.begin(), slots.end())) << "layers follow the rows";
        model.setDelay(slots[kLeft], 0);
        model.setDelay(slots[kMiddle], 1000 * kBehindSec);
        model.setDelay(slots[kRight], 0);
        model.setMuted(slots[kRight], true);
        MainWindow& window = *shell.mainWindow();
        VisualiserWell& well = *window.visualiser();
        ASSERT_TRUE(
            waitUntil([&] { return well.isVisible() && well.canvas()->frames() > 2; }, 5, pump))
            << "the spectrum takes no frames while sending";
        const std::vector<WaveLayer>& layers = well.canvas()->layers();
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_DOUBLE_EQ(layers[kMiddle].delaySeconds, kBehindSec);
        EXPECT_DOUBLE_EQ(layers[kLeft].delaySeconds, 0);
        EXPECT_TRUE(layers[kRight].muted);

        {
            SCOPED_TRACE("spectrum");
            const SpectrumState& state = well.spectrumState();
            ASSERT_EQ(state.analysers.size(), 3u);
            const size_t band = bandHolding(state.analysers[0], 1000);
            std::vector<double> times;
            std::vector<std::array<std::vector<float>, 3>> levels;
            PaintLog log(well.canvas(), [&](double at) {
                times.push_back(at);
                levels.push_back({state.analysers[0].levels(), state.analysers[1].levels(),
                                  state.analysers[2].levels()});
            });
            const auto rose = [&](size_t layer) {
                return std::any_of(levels.begin(), levels.end(),
                                   [&](const auto& l) { return l[layer][band] > 0.5f; });
            };
            auto player = server->play(PrivatePulseServer::kDriverSink, toneBurst(1000, 0.5, 1.0),
                                       kRate, 2, 200);
            bool pictured = false;
            // Until the tone has come and gone on the middle output.
            ASSERT_TRUE(waitUntil(
                [&] {
                    if (!pictured && rose(kMiddle)) {
                        picture(window, "main", "5-spectrum-1-khz-tone");
                        pictured = true;
                    }
                    return rose(kMiddle) && levels.back()[kMiddle][band] < 0.1f;
                },
                15, pump))
                << "the tone does not come and go on the middle output";
            EXPECT_TRUE(player->wait(5));
            for (size_t layer : {kLeft, kMiddle}) {
                SCOPED_TRACE(kOutputs[layer].name);
                const auto loudest = std::max_element(
                    levels.begin(), levels.end(),
                    [&](const auto& a, const auto& b) { return a[layer][band] < b[layer][band]; });
                const std::vector<float>& l = (*loudest)[layer];
                EXPECT_GT(l[band], 0.5f);
                EXPECT_EQ(size_t(std::max_element(l.begin(), l.end()) - l.begin()), band)
                    << "the 1 kHz band is not the highest";
            }
            float mutedHighest = 0;
            for (const auto& l : levels)
                mutedHighest =
                    std::max(mutedHighest, *std::max_element(l[kRight].begin(), l[kRight].end()));
            EXPECT_EQ(mutedHighest, 0.0f) << "the muted output's analyser leaves the floor";
            const auto bandOf = [&](size_t layer) {
                return [&, layer](size_t i) { return double(levels[i][layer][band]); };
            };
            expectBehind(onset(times, bandOf(kLeft), 0.3), onset(times, bandOf(kMiddle), 0.3),
                         "analyser", true);
        }

        {
            SCOPED_TRACE("sheets");
            model.setVisualiserStyle(VisualiserStyle::sheets);
            ASSERT_TRUE(waitUntil([&] { return well.stack()->frames() > 2; }, 5, pump))
                << "the sheets take no frames while sending";
            // Per paint and sheet, the half-heights it drew: the loudest, and the leftmost
            // point above the threshold, which is the burst's start once it has come in.
            struct Sheet {
                double loudest = 0;
                std::optional<double> start;  // seconds from the right edge
            };
            std::vector<double> times;
            std::vector<std::array<Sheet, 3>> sheets;
            PaintLog log(well.stack(), [&](double at) {
                StackAnimator sheet = well.stackAnimator();
                const std::vector<WaveLayer>& shown = well.stack()->layers();
                const int samples = int(sheet.values.size()) - 1;
                if (shown.size() != 3 || samples < 1) return;
                const double span = StackAnimator::span(shown);
                std::array<Sheet, 3> seen;
                for (size_t i = 0; i < 3; ++i) {
                    sheet.fillValues(shown[i], shown[i].muted ? 0 : shown[i].volume, samples, span);
                    for (int j = 0; j <= samples; ++j) {
                        const double v = sheet.values[size_t(j)];
                        seen[i].loudest = std::max(seen[i].loudest, v);
                        if (v > 0.2 && !seen[i].start)
                            seen[i].start = (1 - double(j) / samples) * StackAnimator::window;
                    }
                }
                times.push_back(at);
                sheets.push_back(seen);
            });
            // The tone has left every sheet.
            ASSERT_TRUE(waitUntil(
                [&] {
                    return !sheets.empty() &&
                           std::all_of(sheets.back().begin(), sheets.back().end(),
                                       [](const Sheet& s) { return s.loudest < 0.05; });
                },
                10, pump));
            const size_t before = sheets.size();
            auto player = server->play(PrivatePulseServer::kDriverSink, toneBurst(1000, 0.5, 0.3),
                                       kRate, 2, 200);
            // When the burst's start reached a sheet's right edge: a paint's time less how far
            // the start has travelled since, the median over the paints that show it in the
            // sheet's newest `kTravelled` seconds. The sheets draw the capture as far as it has
            // been read, which trails the paint by up to a capture fragment, more on a busy
            // machine; both sheets' medians trail alike.
            constexpr double kTravelled = 0.3;
            const auto arrival = [&](size_t layer) -> std::optional<Onset> {
                std::vector<double> seen;
                for (size_t i = before; i < sheets.size(); ++i) {
                    const auto start = sheets[i][layer].start;
                    if (start && *start <= kTravelled) seen.push_back(times[i] - *start);
                }
                if (seen.empty()) return std::nullopt;
                std::nth_element(seen.begin(), seen.begin() + seen.size() / 2, seen.end());
                return Onset{seen[seen.size() / 2], 0};
            };
            const auto travelled = [&](size_t layer) {
                return std::any_of(
                    sheets.begin() + ptrdiff_t(before), sheets.end(),
                    [&](const auto& s) { return s[layer].start && *s[layer].start > kTravelled; });
            };
            bool pictured = false;
            ASSERT_TRUE(waitUntil(
                [&] {
                    if (!pictured && arrival(kMiddle)) {
                        picture(window, "main", "6-sheets-burst");
                        pictured = true;
                    }
                    return travelled(kMiddle);
                },
                15, pump))
                << "the burst does not cross the middle sheet";
            EXPECT_TRUE(player->wait(5));
            double mutedHighest = 0;
            for (const auto& seen : sheets)
                mutedHighest = std::max(mutedHighest, seen[kRight].loudest);
            EXPECT_EQ(mutedHighest, 0.0) << "the muted sheet is not flat";
            expectBehind(arrival(kLeft), arrival(kMiddle), "sheet", false);
        }

        {
            SCOPED_TRACE("dolphins");
            model.setVisualiserStyle(VisualiserStyle::dolphins);
            DolphinState& state = well.dolphinState();
            // Per frame, its scene time and when each dolphin's breach began.
            std::vector<double> frames;
            std::vector<std::vector<std::optional<double>>> jumps;
            PaintLog log(well.dolphins(), [&](double) {
                if (!frames.empty() && frames.back() == state.lastFrame) return;
                frames.push_back(state.lastFrame);
                jumps.emplace_back();
                for (const DolphinState::Dolphin& d : state.dolphins)
                    jumps.back().push_back(d.jumpStart);
            });
            // Two seconds of frames: the breach the scene starts by itself at its first frame
            // is over, and silence starts none.
            ASSERT_TRUE(waitUntil(
                [&] { return frames.size() > 2 && frames.back() - frames.front() > 2; }, 10, pump))
                << "the dolphins take no frames";
            ASSERT_EQ(state.lastBreach.size(), 3u);
            for (double at : state.lastBreach) ASSERT_EQ(at, DolphinState::distantPast);

            // A bass note that comes in at once: a kick however far apart the frames are.
            auto player = server->play(PrivatePulseServer::kDriverSink, toneBurst(60, 0.8, 1.2),
                                       kRate, 2, 200);
            // Until the frame of the middle output's breach is logged (as the next begins).
            ASSERT_TRUE(waitUntil(
                [&] {
                    return state.lastBreach[kMiddle] != DolphinState::distantPast &&
                           frames.back() >= state.lastBreach[kMiddle];
                },
                10, pump))
                << "the kick starts no breach";
            picture(window, "main", "7-dolphins-breach");
            EXPECT_TRUE(player->wait(5));
            EXPECT_EQ(state.lastBreach[kRight], DolphinState::distantPast)
                << "the muted output's kick starts a breach";
            // Each kick sent a dolphin up in its frame, from the scene time of the frame before.
            std::array<std::optional<Onset>, 2> kicks;
            for (size_t layer : {kLeft, kMiddle}) {
                SCOPED_TRACE(kOutputs[layer].name);
                const size_t k =
                    size_t(std::find(frames.begin(), frames.end(), state.lastBreach[layer]) -
                           frames.begin());
                ASSERT_TRUE(k > 0 && k < frames.size()) << "the breach's frame is not logged";
                EXPECT_TRUE(std::find(jumps[k].begin(), jumps[k].end(), frames[k - 1]) !=
                            jumps[k].end())
                    << "no dolphin breaches with the kick";
                kicks[layer] = Onset{frames[k], frames[k] - frames[k - 1]};
            }
            expectBehind(kicks[kLeft], kicks[kMiddle], "breach", true);
        }
    });
}

}  // namespace
}  // namespace ondrel::testkit
