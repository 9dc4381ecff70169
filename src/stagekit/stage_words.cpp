#include "stagekit/stage_words.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace ondrel {

bool StageWords::rightToLeft() {
    return QGuiApplication::instance() != nullptr && QGuiApplication::isRightToLeft();
}

QString StageWords::speakersAround(long long count) {
    return QCoreApplication::translate("StageWords", "%n speakers around you", nullptr,
                                       static_cast<int>(count));
}

QString Transport::shown(const QString& word) {
    static const char* const transport = "A sound output's transport";
    if (word == QLatin1String("Built-in"))
        return QCoreApplication::translate("Transport", "Built-in", transport);
    if (word == QLatin1String("Aggregate"))
        return QCoreApplication::translate("Transport", "Aggregate", transport);
    if (word == QLatin1String("Virtual"))
        return QCoreApplication::translate("Transport", "Virtual", transport);
    if (word == QLatin1String("Audio"))
        return QCoreApplication::translate("Transport", "Audio",
                                           "A sound output's transport, when it is unknown");
    if (word == QLatin1String("Guest"))
        return QCoreApplication::translate("Transport", "Guest",
                                           "A sound output's transport: a guest's phone");
    return word;
}

}  // namespace ondrel
