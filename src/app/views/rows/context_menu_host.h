#pragma once
// A strip's context menu: a right press, or a left press with Ctrl held, anywhere on the strip
// (on it and on every widget inside it, also ones added later) opens a fresh menu at the
// pointer. On the pass-through widget (an output's chip, an app's tile) the same press is left
// to that widget, or runs `onPassThrough` when one is given (the strip's solo). The menu key
// (a keyboard context-menu request) opens the menu too. Plain left clicks reach the strip's
// controls untouched. Main thread.

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

namespace ondrel {

class ContextMenuHost : public QObject {
  public:
    struct Options {
        // Makes the menu as it should read now; the host deletes it once it closes.
        std::function<QMenu*(QWidget* parent)> makeMenu;
        QPointer<QWidget> passThrough;
        std::function<void()> onPassThrough;
        // Told true when the menu opens and false when it closes, chosen or not.
        std::function<void(bool open)> onOpenChange;
    };

    // Watches `target` and everything inside it; belongs to `target`.
    ContextMenuHost(QWidget* target, Options options);

    void setPassThrough(QWidget* widget, std::function<void()> onPassThrough = {});
    // Opens the menu at a global position, as a press there would; returns it (or none).
    QMenu* open(QPoint globalPos);
    // The menu while it is open.
    QMenu* menu() const { return menu_; }
    // Whether a press with these buttons and modifiers asks for the menu.
    static bool asksForMenu(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QObject* object);
    bool onPassThrough(QObject* watched) const;

    QWidget* target_;
    Options options_;
    QPointer<QMenu> menu_;
};

}  // namespace ondrel
