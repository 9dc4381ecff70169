#pragma once
// Screenshots of the kit's controls for a person to look at, written under
// <build>/screenshots/kit/, and pixel probes for the tests.

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QWidget>

namespace ondrel::testkit {

inline QImage shoot(QWidget& widget, const QString& name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/kit");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    return image;
}

// Whether `c` is within `tolerance` of `expected` on each of red, green and blue.
inline bool near(const QColor& c, const QColor& expected, int tolerance) {
    return std::abs(c.red() - expected.red()) <= tolerance &&
           std::abs(c.green() - expected.green()) <= tolerance &&
           std::abs(c.blue() - expected.blue()) <= tolerance;
}

inline std::string describe(const QColor& c) {
    return QString("(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .toStdString();
}

// Runs the event loop until `done` holds or `ms` have passed; answers whether it held. (QTest's
// QTRY macros report to QTest's log, not to GoogleTest.)
template <typename Done>
bool waitFor(Done done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace ondrel::testkit
