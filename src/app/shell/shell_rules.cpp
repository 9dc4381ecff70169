#include "app/shell/shell_rules.h"

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

namespace ondrel::ShellRules {

bool menuBarExtraShown(bool showInMenuBar, bool trayAvailable) {
    return showInMenuBar && trayAvailable;
}

bool quitsWhenLastWindowCloses(bool modelExists, bool showInMenuBar, bool trayAvailable) {
    return !modelExists || !menuBarExtraShown(showInMenuBar, trayAvailable);
}

bool startsHidden(bool loginLaunch, bool showInMenuBar, bool trayAvailable) {
    return loginLaunch && menuBarExtraShown(showInMenuBar, trayAvailable);
}

bool mayOpenURL(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == "file") return !parsed.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool takeLoginLaunch() {
    const QByteArray value = qgetenv("ONDREL_LOGIN_LAUNCH");
    qunsetenv("ONDREL_LOGIN_LAUNCH");
    return value == "1";
}

}  // namespace ondrel::ShellRules
