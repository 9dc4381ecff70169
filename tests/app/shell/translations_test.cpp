// The Hebrew translation: extracting again changes nothing, every text is translated with its
// placeholders, the application's lookups reach it, and the desktop entry is valid.

#include "app/shell/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>

#include "core/system/localized_text.h"
#include "support/required_tool.h"

namespace ondrel::testkit {
namespace {

const QString kSource = QStringLiteral(ONDREL_SOURCE_DIR);

struct Message {
    QString context, source, comment;
    QStringList translations;  // one, or the plural forms
    bool unfinished = false;
};

std::vector<Message> readTs(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") context = xml.readElementText();
        if (xml.name() == u"message") messages.push_back({context, {}, {}, {}, false});
        if (xml.name() == u"source") messages.back().source = xml.readElementText();
        if (xml.name() == u"comment") messages.back().comment = xml.readElementText();
        if (xml.name() == u"translation") {
            messages.back().unfinished = xml.attributes().value("type") == u"unfinished";
            if (xml.readNext() == QXmlStreamReader::Characters && !xml.isWhitespace()) {
                messages.back().translations << xml.text().toString();
            }
        }
        if (xml.name() == u"numerusform") messages.back().translations << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

QStringList placeholders(const QString& text) {
    static const QRegularExpression pattern(R"(%(@|lld|n|\d+|%))");
    QStringList found;
    for (const auto& match : pattern.globalMatch(text)) found << match.captured();
    found.sort();
    return found;
}

TEST(Translations, ExtractingAgainChangesNothing) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) SKIP_OR_FAIL_WITHOUT("python3 is not installed");
    QProcess extract;
    extract.start(python, {kSource + "/scripts/update_translations", "--check"});
    ASSERT_TRUE(extract.waitForFinished(60000));
    EXPECT_EQ(extract.exitCode(), 0) << extract.readAllStandardError().toStdString();
}

TEST(Translations, EveryTextIsTranslatedWithItsPlaceholders) {
    const auto messages = readTs(kSource + "/resources/translations/ondrel_he.ts");
    ASSERT_GT(messages.size(), 100u);
    for (const Message& m : messages) {
        SCOPED_TRACE((m.context + " / " + m.source).toStdString());
        EXPECT_FALSE(m.unfinished);
        ASSERT_FALSE(m.translations.isEmpty());
        for (const QString& t : m.translations) {
            EXPECT_FALSE(t.trimmed().isEmpty());
            // A plural's singular form may spell the number out.
            if (m.translations.size() > 1 && !t.contains("%n")) continue;
            EXPECT_EQ(placeholders(t), placeholders(m.source)) << t.toStdString();
        }
    }
}

TEST(Translations, LookupsReachTheHebrewFile) {
    const std::filesystem::path resources =
        std::filesystem::path(ONDREL_BINARY_DIR) / "share" / "ondrel";
    ASSERT_TRUE(installTranslations("he", resources));
    EXPECT_EQ(QCoreApplication::translate("StartPrompt", "Turn on Ondrel"), "הפעלת Ondrel");
    // The model's texts, with a note that tells two meanings apart.
    EXPECT_EQ(tr("Try again"), "לנסות שוב");
    EXPECT_EQ(tr("reported", "How a row's delay was found, after the ms figure"), "מדווח");
    EXPECT_EQ(trFormat("%@ s behind", {"1.5"}), "1.5 ש׳ מאחור");
    EXPECT_EQ(QCoreApplication::translate("StageWords", "%n speakers around you", nullptr, 1),
              "רמקול אחד סביבך");
    EXPECT_EQ(QCoreApplication::translate("StageWords", "%n speakers around you", nullptr, 2),
              "2 רמקולים סביבך");
    EXPECT_EQ(QCoreApplication::translate("StageWords", "%n speakers around you", nullptr, 7),
              "7 רמקולים סביבך");
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    EXPECT_EQ(tr("Try again"), "Try again");
}

TEST(DesktopEntry, Validates) {
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty()) SKIP_OR_FAIL_WITHOUT("desktop-file-validate is not installed");
    QProcess check;
    check.start(validate, {kSource + "/resources/ondrel.desktop"});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    EXPECT_TRUE(check.readAllStandardOutput().isEmpty());  // no warnings either
}

}  // namespace
}  // namespace ondrel::testkit
