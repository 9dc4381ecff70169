#include "app/views/rows/context_menu_host.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace ondrel {

ContextMenuHost::ContextMenuHost(QWidget* target, Options options)
    : QObject(target), target_(target), options_(std::move(options)) {
    watch(target_);
}

void ContextMenuHost::setPassThrough(QWidget* widget, std::function<void()> onPassThrough) {
    options_.passThrough = widget;
    options_.onPassThrough = std::move(onPassThrough);
}

bool ContextMenuHost::asksForMenu(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    return button == Qt::RightButton ||
           (button == Qt::LeftButton && (modifiers & Qt::ControlModifier));
}

void ContextMenuHost::watch(QObject* object) {
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

bool ContextMenuHost::onPassThrough(QObject* watched) const {
    const QWidget* pass = options_.passThrough;
    if (!pass) return false;
    for (auto* w = qobject_cast<QWidget*>(watched); w && w != target_; w = w->parentWidget()) {
        if (w == pass) return true;
    }
    return watched == pass;
}

QMenu* ContextMenuHost::open(QPoint globalPos) {
    if (menu_ || !options_.makeMenu) return menu_;
    QMenu* menu = options_.makeMenu(target_);
    if (!menu) return nullptr;
    menu_ = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (options_.onOpenChange) {
        auto onOpenChange = options_.onOpenChange;
        connect(menu, &QMenu::aboutToHide, this, [onOpenChange] { onOpenChange(false); });
        onOpenChange(true);
    }
    menu->popup(globalPos);
    return menu;
}

bool ContextMenuHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
            watch(static_cast<QChildEvent*>(event)->child());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!asksForMenu(mouse->button(), mouse->modifiers())) return false;
            if (onPassThrough(watched)) {
                if (!options_.onPassThrough) return false;  // the widget's own handling
                if (event->type() == QEvent::MouseButtonPress) options_.onPassThrough();
                return true;
            }
            if (event->type() == QEvent::MouseButtonPress) {
                open(mouse->globalPosition().toPoint());
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // The release of a press that opened the menu (or soloed) is no click.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!asksForMenu(mouse->button(), mouse->modifiers())) return false;
            return !onPassThrough(watched) || options_.onPassThrough;
        }
        case QEvent::ContextMenu: {
            auto* request = static_cast<QContextMenuEvent*>(event);
            if (onPassThrough(watched)) return request->reason() == QContextMenuEvent::Mouse;
            // The press already opened the menu; the menu key opens it here.
            if (request->reason() != QContextMenuEvent::Mouse) open(request->globalPos());
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ondrel
