#pragma once
// Ondrel's main window end to end on a private PulseAudio daemon with three outputs. The
// outputs are remapped sinks of one six-channel null sink (the room), so one recorder of the
// room's monitor hears all three on one clock, each on its own pair of channels. Beside them
// are the capture sink and the desk, the default sink before sending. Ondrel runs in this
// process with its settings and keychain in memory.

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/pulse/private_pulse_server.h"

namespace ondrel {
class AppModel;
class AppShell;
class Console;
class OutputStrip;
}  // namespace ondrel

namespace ondrel::testkit {

inline constexpr uint32_t kRate = 48000;
inline constexpr int kRoomChannels = 6;
inline constexpr const char* kRoomMap = "aux0,aux1,aux2,aux3,aux4,aux5";
// The outputs as the add menu names them and their sinks, on the room's channels in pairs.
struct PulseOutput {
    const char* name;
    const char* sink;
};
inline constexpr PulseOutput kOutputs[] = {
    {"Left", "left_pair"}, {"Middle", "middle_pair"}, {"Right", "right_pair"}};
inline constexpr const char* kDesk = "desk";  // the default sink before sending

// One turn of the event loop.
void pump();
// Writes the widget as <build>/screenshots/<folder>/<name>.png.
void picture(QWidget& widget, const char* folder, const char* name);
int slotOf(const AppModel& model, const char* sink);
OutputStrip* stripOf(Console& console, int slot);
// Chooses `name` in the menu the console's add slot opens.
bool addFromMenu(Console& console, const char* name);

class ThreeOutputsOnPulse : public ::testing::Test {
  protected:
    void SetUp() override;

    // Runs Ondrel; `check` runs once its window is up, then it quits. Expects a clean exit.
    void runOndrelWith(const std::function<void(AppShell&)>& check);
    // Waits until the three outputs are listed, adds them from the add menu and starts sending
    // from the footer's toggle; `slots` gets their slots in the order of kOutputs. Returns once
    // all three are connected and the capture sink is the default sink; fails the test when a
    // step does not happen.
    void addOutputsAndSend(AppShell& shell, std::vector<int>& slots);

    std::unique_ptr<PrivatePulseServer> server;
};

}  // namespace ondrel::testkit
