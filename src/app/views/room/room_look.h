#pragma once
// What the room window's parts share of its look: their texts, translated in the window's
// context, and the ink of the onyx palette the room always wears. Main thread.

#include <QColor>
#include <QCoreApplication>
#include <QString>
#include <cmath>

#include "app/views/kit/theme.h"

namespace ondrel::room_look {

inline QString said(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("RoomWindow", text, comment);
}

inline QColor ink(double opacity = 1) {
    const RGB c = Palette::onyx().ink;
    return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(opacity * 255)));
}

}  // namespace ondrel::room_look
