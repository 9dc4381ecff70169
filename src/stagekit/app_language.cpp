#include "stagekit/app_language.h"

#include <QCoreApplication>
#include <QLocale>
#include <mutex>

#include "platform/defaults/defaults.h"

namespace ondrel::AppLanguages {

QString rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::automatic:
            return QStringLiteral("automatic");
        case AppLanguage::english:
            return QStringLiteral("en");
        case AppLanguage::hebrew:
            return QStringLiteral("he");
    }
    return QStringLiteral("automatic");
}

std::optional<AppLanguage> fromRawValue(const QString& raw) {
    for (AppLanguage language : allCases)
        if (rawValue(language) == raw) return language;
    return std::nullopt;
}

QString name(AppLanguage language) {
    switch (language) {
        case AppLanguage::automatic:
            return QCoreApplication::translate("AppLanguage", "Automatic",
                                               "The app's language follows the device's");
        case AppLanguage::english:
            return QStringLiteral("English");
        case AppLanguage::hebrew:
            return QString::fromUtf8("עברית");
    }
    return {};
}

AppLanguage chosen(const Defaults& defaults) {
    const auto value = defaults.persistentObject(defaultsKey);
    if (!value || !value->is_string()) return AppLanguage::automatic;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.rfind("he", 0) == 0) return AppLanguage::hebrew;
    if (text.rfind("en", 0) == 0) return AppLanguage::english;
    return AppLanguage::automatic;
}

void setChosen(Defaults& defaults, AppLanguage language) {
    if (language == AppLanguage::automatic) {
        defaults.remove(defaultsKey);
        return;
    }
    defaults.set(defaultsKey, rawValue(language).toStdString());
}

AppLanguage atLaunch(const Defaults& defaults) {
    static std::once_flag once;
    static AppLanguage first = AppLanguage::automatic;
    std::call_once(once, [&] { first = chosen(defaults); });
    return first;
}

QString localisation(AppLanguage override, const QStringList& uiLanguages) {
    if (override == AppLanguage::hebrew) return QStringLiteral("he");
    if (override == AppLanguage::english) return QStringLiteral("en");
    for (const QString& language : uiLanguages) {
        if (language.startsWith(QLatin1String("he"))) return QStringLiteral("he");
        if (language.startsWith(QLatin1String("en"))) return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

bool readsRightToLeft(const QString& localisation) {
    return QLocale(localisation).textDirection() == Qt::RightToLeft;
}

}  // namespace ondrel::AppLanguages
