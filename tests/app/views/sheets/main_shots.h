#pragma once
// Screenshots of the main window's sheets for a person to look at, under
// <build>/screenshots/main/, and synthetic mouse input with buttons and modifiers held.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace ondrel::testkit {

inline QImage shootMain(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

// Sends one mouse event at `at` (widget coordinates) with the left button and `modifiers`.
inline void mouse(QWidget* widget, QEvent::Type type, QPointF at,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void click(QWidget* widget, QPointF at) {
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

// Press, release, second press as a double click, release: what a person's double click sends.
inline void doubleClick(QWidget* widget, QPointF at) {
    click(widget, at);
    mouse(widget, QEvent::MouseButtonDblClick, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

}  // namespace ondrel::testkit
