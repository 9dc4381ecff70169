#include "app/views/menubar/menu_bar_status.h"

#include "app/model/app_model.h"
#include "core/system/localized_text.h"

namespace ondrel {

MenuBarStatus MenuBarStatus::make(bool running, int outputs, int spreadMs, bool attention,
                                  bool mixerStopped) {
    const std::string count = std::to_string(outputs);
    std::string text;
    if (outputs == 0) {
        text = mixerStopped ? tr("No outputs yet · app volumes stopped") : tr("No outputs yet");
    } else if (running && !mixerStopped) {
        text = outputs == 1
                   ? trFormat("In sync · 1 output · spread %lld ms", {std::to_string(spreadMs)})
                   : trFormat("In sync · %lld outputs · spread %lld ms",
                              {count, std::to_string(spreadMs)});
    } else if (running) {
        text = outputs == 1 ? tr("In sync · 1 output · app volumes stopped")
                            : trFormat("In sync · %lld outputs · app volumes stopped", {count});
    } else if (mixerStopped) {
        text = outputs == 1 ? tr("Paused · 1 output · app volumes stopped")
                            : trFormat("Paused · %lld outputs · app volumes stopped", {count});
    } else {
        text = outputs == 1 ? tr("Paused · 1 output") : trFormat("Paused · %lld outputs", {count});
    }
    const bool flag = attention || mixerStopped;
    MenuBarStatus status;
    status.text = std::move(text);
    if (running) {
        status.glyph = flag ? StatusGlyph::attentionSending : StatusGlyph::sending;
        status.spoken = flag ? tr("Ondrel, sending, needs attention") : tr("Ondrel, sending");
    } else {
        status.glyph = flag ? StatusGlyph::attentionIdle : StatusGlyph::idle;
        status.spoken =
            flag ? tr("Ondrel, not sending, needs attention") : tr("Ondrel, not sending");
    }
    return status;
}

bool mixerHalted(const AppModel& model) {
    return model.mixerStopped() || model.mixerSilent();
}

MenuBarStatus menuBarStatus(const AppModel& model) {
    bool attention = false;
    const int count = static_cast<int>(model.rows().size());
    for (int slot = 0; slot < count && !attention; ++slot) attention = model.needsAttention(slot);
    const bool mixerStopped = mixerHalted(model);
    return MenuBarStatus::make(model.isRunning(), static_cast<int>(model.displayRows().size()),
                               model.spreadMs(), attention, mixerStopped);
}

}  // namespace ondrel
