#include "app/shell/accessibility_follower.h"

#include <QApplication>
#include <QResizeEvent>
#include <QWidget>

#include "uikit/motion.h"

namespace ondrel {

namespace {

// Views read the kit's values as they paint and lay out; a resize to the same size makes those
// that fit their height to the text (larger text) measure again.
void refreshEveryWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            QResizeEvent same(widget->size(), widget->size());
            QCoreApplication::sendEvent(widget, &same);
            widget->updateGeometry();
            widget->update();
        }
    }
}

}  // namespace

AccessibilityFollower::AccessibilityFollower(DesktopSettings& settings) : settings_(settings) {
    settings_.setOnChange([this] { follow(); });
    follow();
}

AccessibilityFollower::~AccessibilityFollower() {
    settings_.setOnChange(nullptr);
}

void AccessibilityFollower::follow() {
    const DesktopAccessibility asked = desktopAccessibility(settings_);
    if (asked == followed_) return;
    followed_ = asked;
    KitValues& kit = kitValues();
    kit.reduceMotion = asked.reduceMotion || !Motion::animationsOn();
    kit.increasedContrast = asked.increasedContrast;
    kit.reduceTransparency = asked.reduceTransparency;
    kit.largerType = asked.largerText;
    refreshEveryWindow();
}

}  // namespace ondrel
