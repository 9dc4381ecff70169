#pragma once
// The calibration sheet's shades of the theme's palette. Values; main thread.

#include <QColor>

#include "app/views/kit/theme.h"

namespace ondrel {

struct SheetShades {
    explicit SheetShades(const Theme& theme) : theme_(theme) {}
    QColor ink(double opacity = 1) const { return theme_.palette.ink.color(opacity); }
    QColor bodyInk() const { return ink(theme_.palette.isPaper ? 0.86 : 0.74); }
    QColor quietInk() const { return ink(theme_.palette.isPaper ? 0.76 : 0.64); }
    QColor accentInk() const { return theme_.palette.accentInk.color(); }
    QColor accent(double opacity) const { return theme_.accent().color(opacity); }
    QColor fault() const { return theme_.palette.fault.color(); }
    // The quiet wash behind unselected rows and candidates.
    QColor wash() const { return ink(theme_.palette.isPaper ? 0.06 : 0.07); }
    // The capsule behind Cancel and the answers.
    QColor capsule() const { return ink(theme_.palette.isPaper ? 0.075 : 0.09); }

  private:
    Theme theme_;
};

}  // namespace ondrel
