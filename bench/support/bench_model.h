#pragma once
// A model on virtual time for the view benchmarks: a capture driver (playing a 440 Hz tone
// unless told otherwise), simulated speakers stored as the first rows, sending, and phones
// joined as guests as the guest page server reports them; everything it writes lives in a
// temporary folder removed at the end.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/model/app_model.h"
#include "core/airplay/airplay_clock.h"
#include "core/system/login_item.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/bonjour/memory_bonjour.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/keychain/keychain.h"

namespace ondrel::bench {

class BenchModel;

struct BenchModelSetup {
    int outputs = 1;
    int guests = 0;
    bool tone = true;
    // The tone's level climbs and drops back twice a second, so that what a view draws of it
    // changes every frame (a steady tone lets views that draw only changes stand still).
    bool swelling = false;
    // Settings in a file in the folder (saving then costs what it costs on disk), else in memory.
    bool settingsFile = false;
    // Before the model is made, once the outputs are stored: more settings, simulated
    // processes, folders.
    std::function<void(BenchModel&)> prepare;
    // The model's environment, before it is made.
    std::function<void(BenchModel&, AppModel::Environment&)> environment;
};

class BenchModel {
  public:
    explicit BenchModel(const BenchModelSetup& setup);
    ~BenchModel();

    // Runs what is due now until nothing is left.
    void settle();
    // Moves virtual time on and runs what fell due.
    void tick(double seconds);

    TestLoop loop;
    SimAudio sim{loop.clock()};
    ScopedAudioSystem installed{sim};
    std::filesystem::path dir;
    std::unique_ptr<Defaults> defaults;
    MemoryKeychain keychain;
    MemoryBonjour bonjour;
    std::unique_ptr<AirPlayClock> airplayClock;
    std::unique_ptr<AppModel> model;

  private:
    class NoLoginItem final : public LoginItem {
      public:
        void registerItem() override {}
        void unregisterItem() override {}
    };
    NoLoginItem loginItem_;
};

}  // namespace ondrel::bench
