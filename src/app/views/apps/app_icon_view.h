#pragma once
// An app's icon: the theme icon or image file its desktop entry names, drawn at a size and kept
// per (id, size), with a desaturated copy for a muted app; without one, a symbol tile (a bell
// for alert sounds, AirPlay for this computer as a receiver, a dashed square otherwise).
// Main thread.

#include <QPixmap>
#include <QRectF>
#include <optional>
#include <string>

#include "app/views/kit/theme.h"

class QPainter;

namespace ondrel {

class AppModel;

namespace AppIcons {
// The icon an Icon= value names: a file when it is an absolute path, else a theme icon; none
// when neither gives an image.
std::optional<QPixmap> load(const std::optional<std::string>& iconValue, const std::string& id,
                            int size, bool desaturated, double devicePixelRatio = 1.0);
// Draws the app's icon, or its tile, in `rect`.
void paint(QPainter& painter, const QRectF& rect, const AppModel& model, const std::string& id,
           const Theme& theme, bool desaturated = false);
// The tile's symbol for an id without an icon.
const char* tileSymbol(const std::string& id);
}  // namespace AppIcons

}  // namespace ondrel
