#include "stagekit/face.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <map>
#include <mutex>
#include <tuple>

namespace ondrel::Face {

namespace {

enum class Base { system, mono, bricolage, plexMono };

struct Key {
    Base base;
    double px;
    double weight;
    bool operator<(const Key& other) const {
        // 0.0 and −0.0 key alike: compare with +0.0 added.
        return std::tuple(base, px + 0.0, weight + 0.0) <
               std::tuple(other.base, other.px + 0.0, other.weight + 0.0);
    }
};

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::map<Key, QFont>& made() {
    static std::map<Key, QFont> fonts;
    return fonts;
}

// Qt weights for the named weights; the Hebrew cascade follows the same value through
// Qt's nearest-weight matching, which lands exactly on the four registered Hebrew styles.
QFont::Weight qtWeight(Weight weight) {
    switch (weight) {
        case Weight::ultraLight:
            return QFont::ExtraLight;
        case Weight::thin:
            return QFont::Thin;
        case Weight::light:
            return QFont::Light;
        case Weight::regular:
            return QFont::Normal;
        case Weight::medium:
            return QFont::Medium;
        case Weight::semibold:
            return QFont::DemiBold;
        case Weight::bold:
            return QFont::Bold;
        case Weight::heavy:
            return QFont::ExtraBold;
        case Weight::black:
            return QFont::Black;
    }
    return QFont::Normal;
}

// Pixels to points for the screen's logical resolution, so that fractional pixel sizes stay
// exact (QFont::setPixelSize takes whole pixels only).
double pointsForPixels(double px) {
    double dpi = 96.0;
    if (QGuiApplication::instance() != nullptr && QGuiApplication::primaryScreen() != nullptr)
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    return px * 72.0 / (dpi > 0 ? dpi : 96.0);
}

// The Hebrew family that holds exactly the style: the Medium and SemiBold files also carry a
// family name of their own, so the cascade reaches them even when the primary face has no such
// weight and Qt asks the cascade for the primary's nearest (DejaVu Sans Mono: Book and Bold).
QString hebrewFamilyFor(const QString& style) {
    if (style == QLatin1String("Medium")) return QStringLiteral("Noto Sans Hebrew Med");
    if (style == QLatin1String("SemiBold")) return QStringLiteral("Noto Sans Hebrew SemBd");
    return QString::fromLatin1(hebrewFamily);
}

QString primaryFamily(Base base) {
    switch (base) {
        case Base::system:
            return QString::fromLatin1(systemFamily);
        case Base::mono:
            return QString::fromLatin1(monoFamily);
        case Base::bricolage:
            return QString::fromLatin1(bricolageFamily);
        case Base::plexMono:
            return QString::fromLatin1(plexMonoFamily);
    }
    return QString::fromLatin1(systemFamily);
}

QFont make(const Key& key, Weight weight) {
    QFont font;
    font.setFamilies({primaryFamily(key.base), hebrewFamilyFor(hebrewStyle(key.weight))});
    if (key.base == Base::mono || key.base == Base::plexMono) font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointsForPixels(key.px > 0 ? key.px : 1.0));
    // One Qt weight serves both families: Qt's nearest-weight match on the four registered
    // Hebrew styles gives exactly the style hebrewStyle() names for the weight value.
    font.setWeight(qtWeight(weight));
    if (key.base == Base::plexMono)
        font.setWeight(weight == Weight::regular ? QFont::Normal : QFont::Medium);
    return font;
}

QFont font(Base base, double px, Weight weight) {
    const Key key{base, px, trait(weight)};
    std::lock_guard guard(lock());
    auto found = made().find(key);
    if (found != made().end()) return found->second;
    QFont built = make(key, weight);
    made().emplace(key, built);
    return built;
}

QStringList registerMatching(const QString& folder, bool (*wanted)(const QString&)) {
    QStringList registered;
    const QDir dir(folder);
    if (!dir.exists()) return registered;
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!wanted(name)) continue;
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) registered << name;
    }
    return registered;
}

}  // namespace

double trait(Weight weight) {
    switch (weight) {
        case Weight::ultraLight:
            return -0.8;
        case Weight::thin:
            return -0.6;
        case Weight::light:
            return -0.4;
        case Weight::regular:
            return 0.0;
        case Weight::medium:
            return 0.23;
        case Weight::semibold:
            return 0.3;
        case Weight::bold:
            return 0.4;
        case Weight::heavy:
            return 0.56;
        case Weight::black:
            return 0.62;
    }
    return 0.0;
}

QString hebrewStyle(double w) {
    if (w < 0.2) return QStringLiteral("Regular");
    if (w < 0.28) return QStringLiteral("Medium");
    if (w < 0.38) return QStringLiteral("SemiBold");
    return QStringLiteral("Bold");
}

QFont::Weight hebrewWeight(const QString& style) {
    if (style == QLatin1String("Medium")) return QFont::Medium;
    if (style == QLatin1String("SemiBold")) return QFont::DemiBold;
    if (style == QLatin1String("Bold")) return QFont::Bold;
    return QFont::Normal;
}

QFont system(double px, Weight weight) {
    return font(Base::system, px, weight);
}
QFont systemMono(double px, Weight weight) {
    return font(Base::mono, px, weight);
}
QFont bricolage(double px, Weight weight) {
    return font(Base::bricolage, px, weight);
}
QFont plexMono(double px, Weight weight) {
    return font(Base::plexMono, px, weight);
}

QStringList registerHebrew(const QString& folder) {
    return registerMatching(folder, [](const QString& name) {
        return name.startsWith(QLatin1String(hebrewFilePrefix), Qt::CaseSensitive) &&
               name.endsWith(QLatin1String(".ttf"), Qt::CaseSensitive);
    });
}

QStringList registerFaces(const QString& folder) {
    return registerMatching(folder, [](const QString& name) {
        return (name.startsWith(QLatin1String("Inter-")) && name.endsWith(QLatin1String(".otf"))) ||
               (name.startsWith(QLatin1String("DejaVuSansMono")) &&
                name.endsWith(QLatin1String(".ttf")));
    });
}

}  // namespace ondrel::Face
