#pragma once
// A model that sends to two 48 kHz outputs on the simulated audio system, a capture driver that
// hears what is played into it, and a room: each output is heard after its true acoustic
// latency (its stored latency plus an unexplained extra for the measured one), and a simulated
// microphone hears the room with noise. The Calibrator is the model's calibration seam.

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../model/model_fixture.h"
#include "app/calibration/calibrator.h"

namespace ondrel::testkit {

// What the outputs sound like in the room, sample by sample at 48 kHz from a base time; the
// last 30 s of it are kept.
class Room {
  public:
    static constexpr double kRate = 48000;
    static constexpr long kKept = 30 * 48000;
    explicit Room(double baseSec) : baseSec_(baseSec), heard_(kKept) {}

    // Sound played by a device whose first frame is presented at `presentedSec`, heard
    // `acousticSec` later.
    void play(const float* interleaved, uint32_t frames, uint32_t channels, double presentedSec,
              double acousticSec, double rate) {
        for (uint32_t f = 0; f < frames; ++f) {
            const double at = presentedSec + acousticSec + f / rate;
            const long index = std::lround((at - baseSec_) * kRate);
            if (index < 0 || index <= written_ - kKept) continue;
            for (; written_ < index; ++written_)
                heard_[static_cast<size_t>((written_ + 1) % kKept)] = 0;
            heard_[static_cast<size_t>(index % kKept)] += interleaved[f * channels] * gain;
        }
    }
    float at(long index) const {
        return index >= 0 && index <= written_ && index > written_ - kKept
                   ? heard_[static_cast<size_t>(index % kKept)]
                   : 0.0f;
    }
    long index(double sec) const { return std::lround((sec - baseSec_) * kRate); }
    float gain = 1.0f;

  private:
    double baseSec_;
    std::vector<float> heard_;
    long written_ = -1;  // the latest index written
};

class CalibrationWorld : public ModelWorld {
  protected:
    CalibrationWorld() {
        sim.removeDevice(driver);
        SimDeviceConfig config = SimDeviceConfig::captureDriver();
        config.loopbackInput = true;
        driver = sim.addDevice(config);
        desk = addOutput("desk", "Desk");
        shelf = addOutput("shelf", "Shelf");
        for (AudioObjectId output : {desk, shelf}) {
            sim.setOutputObserver(
                output, [this](AudioObjectId device, const float* samples, uint32_t frames,
                               uint32_t channels, const AudioTimeStamp& time) {
                    const double presented = static_cast<double>(time.hostTime) * 1e-9;
                    room.play(samples, frames, channels, presented, acousticSec[device], 48000);
                });
        }
    }

    void configure(AppModel::Environment& env) override {
        env.seams.makeCalibration = [](AppModel& m, int slot) -> std::shared_ptr<Calibration> {
            return Calibrator::make(m, slot);
        };
    }

    void addMicrophone(double noise, uint64_t seed = 7) {
        mic = sim.addDevice(SimDeviceConfig::microphone("mic", "Microphone"));
        noiseGen = std::mt19937_64(seed);
        sim.setSignal(mic, [this, noise](float* out, uint32_t frames, uint32_t channels,
                                         double firstSampleTime) {
            std::normal_distribution<float> hiss(0, static_cast<float>(noise));
            const long first = room.index(micStartSec) + std::lround(firstSampleTime);
            for (uint32_t f = 0; f < frames; ++f) {
                const float v =
                    room.at(first + static_cast<long>(f)) + (noise > 0 ? hiss(noiseGen) : 0);
                for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
            }
        });
    }

    // Two rows, sending; the desk is stored `deskMs` late and is truly that plus `extraMs`.
    AppModel& sendWithRows(double deskMs, double extraMs, double shelfMs = 0) {
        OutputSettings deskRow = local("desk");
        deskRow.measuredLatencyMs = deskMs;
        deskRow.latencySource = "heard";
        OutputSettings shelfRow = local("shelf");
        shelfRow.measuredLatencyMs = shelfMs;
        shelfRow.latencySource = "heard";
        storeRows({shelfRow, deskRow});
        acousticSec[desk] = (deskMs + extraMs) / 1000;
        acousticSec[shelf] = shelfMs / 1000;
        AppModel& m = makeModel();
        m.startStop();
        settle();
        loop.advance(1.0);
        return m;
    }

    std::shared_ptr<Calibrator> calibrate(int slot) {
        model->measureFromHint(slot);
        return std::static_pointer_cast<Calibrator>(model->calibrator());
    }

    // begin(), noting when the microphone started (its sample time counts from there).
    void begin(Calibrator& c) {
        const bool wasRunning = mic && sim.isRunning(mic);
        c.begin();
        if (mic && !wasRunning && sim.isRunning(mic)) micStartSec = loop.now();
    }

    // Advances in small steps until the phase is no longer a measuring one (or time is up).
    bool runUntilSettled(Calibrator& c, double limitSec = 30) {
        for (double t = 0; t < limitSec; t += 0.01) {
            if (!c.phase().isMeasuring()) return true;
            loop.advance(0.01);
        }
        return !c.phase().isMeasuring();
    }

    AudioObjectId desk = 0, shelf = 0, mic = 0;
    Room room{loop.now()};
    std::map<AudioObjectId, double> acousticSec;
    double micStartSec = 0;
    std::mt19937_64 noiseGen;
};

}  // namespace ondrel::testkit
