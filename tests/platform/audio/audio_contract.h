#pragma once
// What both audio backends promise alike, as one suite of tests run against a harness per
// backend: the simulated one in virtual time, the sound server's against a private daemon.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/audio/audio_system.h"

namespace ondrel::testkit {

// A backend with three devices: the capture driver ("Ondrel", 48 kHz, virtual), USB
// headphones (44.1 kHz) and a Bluetooth speaker (48 kHz, the default output).
class AudioHarness {
  public:
    virtual ~AudioHarness() = default;
    virtual AudioSystem& system() = 0;
    virtual std::string driverUID() = 0;
    virtual std::string usbUID() = 0;
    virtual std::string bluetoothUID() = 0;
    // Lets the harness's time pass, serving the main queue, until `done` or the timeout.
    virtual bool runUntil(const std::function<bool()>& done, double timeoutSec) = 0;
    void runFor(double seconds) {
        runUntil([] { return false; }, seconds);
    }
    // Something else plays a sine (amplitude 0.5, both channels) into the capture driver.
    virtual void playIntoDriver(double toneHz, double seconds) = 0;
    // A 48 kHz stereo output device appears or goes away.
    virtual void addOutput(const std::string& uid) = 0;
    virtual void removeOutput(const std::string& uid) = 0;
    // How far apart, in seconds, two blocks' host times may be from their frame distance.
    virtual double timingToleranceSec() = 0;
};

struct HarnessMaker {
    std::string name;
    std::function<std::unique_ptr<AudioHarness>()> make;
};

class AudioContract : public ::testing::TestWithParam<HarnessMaker> {
  protected:
    void SetUp() override;
    AudioSystem& sys() { return harness_->system(); }
    AudioHarness& harness() { return *harness_; }
    AudioObjectId device(const std::string& uid);

  private:
    std::unique_ptr<AudioHarness> harness_;
};

std::string harnessName(const ::testing::TestParamInfo<HarnessMaker>& info);

}  // namespace ondrel::testkit
