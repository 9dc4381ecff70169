// The shared contract, run on SimAudio in virtual time.

#include <cmath>

#include "audio_contract.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel::testkit {
namespace {

class SimHarness final : public AudioHarness {
  public:
    SimHarness() : sim_(loop_.clock()) {
        SimDeviceConfig driver = SimDeviceConfig::captureDriver();
        driver.volumeElements = {0, 1, 2};
        driver_ = sim_.addDevice(driver);
        SimDeviceConfig usb = SimDeviceConfig::output("usb_headphones", "USB Headphones", 44100);
        usb.transport = kTransportUSB;
        usb.volumeElements = {0, 1, 2};
        sim_.addDevice(usb);
        SimDeviceConfig bluetooth =
            SimDeviceConfig::output("bt_speaker", "Bluetooth Speaker", 48000);
        bluetooth.transport = kTransportBluetooth;
        bluetooth.volumeElements = {0, 1, 2};
        const AudioObjectId bt = sim_.addDevice(bluetooth);
        sim_.setProperty(kAudioObjectSystem, {kPropDefaultOutput}, uint32_t{bt});
        loop_.runUntilIdle();
    }

    AudioSystem& system() override { return sim_; }
    std::string driverUID() override { return "Ondrel_UID"; }
    std::string usbUID() override { return "usb_headphones"; }
    std::string bluetoothUID() override { return "bt_speaker"; }
    bool runUntil(const std::function<bool()>& done, double timeoutSec) override {
        const double end = loop_.now() + timeoutSec;
        while (!done()) {
            if (loop_.now() >= end) return false;
            loop_.advance(0.01);
        }
        return true;
    }
    void playIntoDriver(double toneHz, double) override {
        sim_.setSignal(
            driver_, [toneHz](float* out, uint32_t frames, uint32_t channels, double firstSample) {
                for (uint32_t f = 0; f < frames; ++f) {
                    const auto v = static_cast<float>(
                        0.5 * std::sin(2 * M_PI * toneHz * (firstSample + f) / 48000));
                    for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = v;
                }
            });
    }
    void addOutput(const std::string& uid) override {
        sim_.addDevice(SimDeviceConfig::output(uid, uid, 48000));
    }
    void removeOutput(const std::string& uid) override {
        sim_.removeDevice(sim_.deviceWithUID(uid));
    }
    double timingToleranceSec() override { return 1e-6; }

  private:
    TestLoop loop_;
    SimAudio sim_;
    AudioObjectId driver_ = kAudioObjectUnknown;
};

INSTANTIATE_TEST_SUITE_P(Sim, AudioContract,
                         ::testing::Values(HarnessMaker{
                             "SimAudio",
                             [] { return std::unique_ptr<AudioHarness>(new SimHarness()); }}),
                         harnessName);

}  // namespace
}  // namespace ondrel::testkit
