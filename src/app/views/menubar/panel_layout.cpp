#include "app/views/menubar/panel_layout.h"

#include <algorithm>
#include <cmath>

#include "core/system/localized_text.h"

namespace ondrel::PanelLayout {

int outputsHeight(int rows, bool adding, int choices) {
    int list = 0;
    if (adding) list = addChoiceHeight * choices + std::max(choices - 1, 0) + 12 + 6;
    return outputRowHeight * rows + addRowHeight + list + 8;
}

int appsHeight(bool blocked, int playing, int groups) {
    if (blocked) return blockedAppsHeight;
    const int rows = appRowHeight * std::max(playing, 1);
    const int headers = groups > 0 ? 86 : 50;
    return rows + headers + addRowHeight + 8;
}

MixerTab shownTab(const std::string& stored, bool hasSent) {
    if (std::optional<MixerTab> tab = mixerTabFromRawValue(stored)) return *tab;
    return hasSent ? MixerTab::outputs : MixerTab::apps;
}

QString levelReadout(double level, bool muted) {
    if (muted) return QString::fromStdString(tr("Muted"));
    long long percent = 0;
    if (level >= 1) {
        percent = 100;
    } else if (level > 0) {
        percent = std::llround(level * 100);
    }
    return QString::number(percent) + QStringLiteral("%");
}

}  // namespace ondrel::PanelLayout
