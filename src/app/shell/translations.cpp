#include "app/shell/translations.h"

#include <QCoreApplication>
#include <QTranslator>

#include "core/system/localized_text.h"

namespace ondrel {

namespace {

// Any thread: QCoreApplication::translate is thread-safe once the translator is installed.
std::string lookUp(std::string_view english, std::string_view comment) {
    const std::string source(english);
    const std::string disambiguation(comment);
    return QCoreApplication::translate(sharedTextContext, source.c_str(),
                                       comment.empty() ? nullptr : disambiguation.c_str())
        .toStdString();
}

}  // namespace

bool installTranslations(const QString& localisation,
                         const std::optional<std::filesystem::path>& resources) {
    setTranslator(&lookUp);
    if (localisation == "en" || !resources) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QString::fromStdString((*resources / "translations").string());
    if (!translator->load("ondrel_" + localisation, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace ondrel
