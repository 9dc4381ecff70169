// The Hebrew translation: extracting again changes nothing, every literal a lookup helper is
// called with has an entry (whatever the helper is called and however it forwards), every text
// is translated with its placeholders, the application's lookups reach it, and the desktop
// entry is valid.

#include "app/shell/translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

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

// The C++ literals (adjacent ones joined) in `text`, unescaped.
std::string joinedLiterals(const std::string& text) {
    static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    std::string out;
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
        const std::string body = (*it)[1];
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                ++i;
                out += body[i] == 'n' ? '\n' : body[i];
            } else {
                out += body[i];
            }
        }
    }
    return out;
}

// Every literal handed to a lookup as its text: tr("…"), trFormat("…", …) and each file's own
// text("…") helper, including both sides of `cond ? "a" : "b"`.
std::vector<std::pair<std::string, std::string>> shownLiterals() {
    static const std::regex call(R"re((?:^|[^\w.>:])(?:text|tr|trFormat)\()re");
    static const std::regex direct(R"re(^\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+))re");
    static const std::regex choice(
        R"re(^[^;"()]*\?\s*("(?:[^"\\\n]|\\.)*")\s*:\s*("(?:[^"\\\n]|\\.)*"))re");
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(kSource.toStdString() + "/src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream file(entry.path());
        std::stringstream buffer;
        buffer << file.rdbuf();
        const std::string text = buffer.str();
        const std::string where = entry.path().filename().string();
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const std::string rest = text.substr(size_t(it->position() + it->length()), 2000);
            std::smatch m;
            if (std::regex_search(rest, m, direct)) {
                found.emplace_back(where, joinedLiterals(m[1]));
            } else if (std::regex_search(rest, m, choice)) {
                found.emplace_back(where, joinedLiterals(m[1]));
                found.emplace_back(where, joinedLiterals(m[2]));
            }
        }
    }
    return found;
}

TEST(Translations, EveryLiteralShownHasAnEntry) {
    std::set<std::string> sources;
    for (const Message& m : readTs(kSource + "/resources/translations/ondrel_he.ts"))
        sources.insert(m.source.toStdString());
    const auto literals = shownLiterals();
    ASSERT_GT(literals.size(), 300u);
    for (const auto& [file, literal] : literals) {
        EXPECT_TRUE(sources.count(literal)) << file << ": \"" << literal << "\" has no entry";
    }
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
