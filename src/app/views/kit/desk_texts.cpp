#include "app/views/kit/desk_texts.h"

#include <QCoreApplication>
#include <cmath>

#include "platform/host/host.h"
#include "stagekit/stage_words.h"

namespace ondrel::Desk {

namespace {

const QString minus = QString(QChar(0x2212));

// 20 × log10(level) rounded to one decimal, halves away from zero.
double roundedDb(double level) {
    return std::round(20.0 * std::log10(level) * 10.0) / 10.0;
}

bool audible(double level) {
    return level > 0.004;
}  // NaN is not

QString oneDecimal(double value) {
    return QString::asprintf("%.1f", value);
}

}  // namespace

QString shortName(const std::optional<std::string>& computerName) {
    if (!computerName)
        return QCoreApplication::translate("Desk", "This computer",
                                           "The computer's name when the system has none");
    const QString name = QString::fromStdString(*computerName);
    for (const QString& marker : {QString::fromUtf8("’s "), QStringLiteral("'s ")}) {
        const qsizetype at = name.indexOf(marker);
        if (at >= 0) return name.mid(at + marker.size());
    }
    return name;
}

const QString& macName() {
    static const QString name = shortName(computerName());
    return name;
}

QString db(double level, bool rightToLeft) {
    if (!audible(level)) return minus + QChar(0x221E);
    const double d = roundedDb(level);
    if (d == 0) return QStringLiteral("0.0");
    const QString text = (d > 0 ? QStringLiteral("+") : minus) + oneDecimal(std::fabs(d));
    if (!rightToLeft) return text;
    return QChar(0x2066) + text + QChar(0x2069);
}

QString db(double level) {
    return db(level, StageWords::rightToLeft());
}

QString spokenDb(double level) {
    if (!audible(level)) return QCoreApplication::translate("Desk", "silent");
    const double d = roundedDb(level);
    const QString number = oneDecimal(std::fabs(d));
    if (d < 0) return QCoreApplication::translate("Desk", "minus %1 decibels").arg(number);
    return QCoreApplication::translate("Desk", "%1 decibels").arg(number);
}

}  // namespace ondrel::Desk
