// The shared contract, run on the sound-server backend against a private daemon.

#include <chrono>
#include <cmath>
#include <thread>

#include "audio_contract.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/dispatch/main_loop.h"
#include "support/pulse/private_pulse_server.h"

namespace ondrel::testkit {
namespace {

class PulseHarness final : public AudioHarness {
  public:
    PulseHarness() : server_(), system_(options(server_)) {}

    static PulseAudioSystem::Options options(const PrivatePulseServer& server) {
        PulseAudioSystem::Options options;
        options.serverAddress = server.serverAddress();
        options.playbackLatencySec = 0.1;  // content checks need slack on a busy machine
        return options;
    }

    AudioSystem& system() override { return system_; }
    std::string driverUID() override { return PrivatePulseServer::kDriverSink; }
    std::string usbUID() override { return PrivatePulseServer::kUsbSink; }
    std::string bluetoothUID() override { return PrivatePulseServer::kBluetoothSink; }
    bool runUntil(const std::function<bool()>& done, double timeoutSec) override {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
        for (;;) {
            threadDispatcher().drainMainQueue();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void playIntoDriver(double toneHz, double seconds) override {
        const uint32_t frames = static_cast<uint32_t>(seconds * 48000);
        std::vector<float> samples(static_cast<size_t>(frames) * 2);
        for (uint32_t f = 0; f < frames; ++f) {
            samples[2 * f] = samples[2 * f + 1] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * toneHz * f / 48000));
        }
        players_.push_back(server_.play(PrivatePulseServer::kDriverSink, samples, 48000, 2));
    }
    void addOutput(const std::string& uid) override {
        modules_[uid] = server_.loadNullSink({uid, uid, 48000, 2, {{"device.class", "sound"}}});
    }
    void removeOutput(const std::string& uid) override { server_.unloadModule(modules_.at(uid)); }
    double timingToleranceSec() override { return 0.03; }

  private:
    PrivatePulseServer server_;
    PulseAudioSystem system_;
    std::vector<std::unique_ptr<PrivatePulseServer::Player>> players_;
    std::map<std::string, uint32_t> modules_;
};

INSTANTIATE_TEST_SUITE_P(Pulse, AudioContract,
                         ::testing::Values(HarnessMaker{"PulseAudio",
                                                        []() -> std::unique_ptr<AudioHarness> {
                                                            if (!PrivatePulseServer::available()) {
                                                                return nullptr;
                                                            }
                                                            return std::make_unique<PulseHarness>();
                                                        }}),
                         harnessName);

}  // namespace
}  // namespace ondrel::testkit
