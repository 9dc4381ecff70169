#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include "stagekit/face.h"

namespace ondrel {
namespace {

using Face::Weight;

TEST(Face, WeightValuesPickTheHebrewStyle) {
    struct Case {
        Weight weight;
        const char* style;
    };
    for (const Case& c : {Case{Weight::ultraLight, "Regular"}, Case{Weight::light, "Regular"},
                          Case{Weight::regular, "Regular"}, Case{Weight::medium, "Medium"},
                          Case{Weight::semibold, "SemiBold"}, Case{Weight::bold, "Bold"},
                          Case{Weight::heavy, "Bold"}, Case{Weight::black, "Bold"}}) {
        EXPECT_EQ(Face::hebrewStyle(Face::trait(c.weight)), c.style) << int(c.weight);
    }
}

// Only files named with the exact prefix and the exact ".ttf" register.
TEST(Face, RegistersOnlyPrefixedTrueTypeFiles) {
    QTemporaryDir dir;
    const QString source =
        QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts/NotoSansHebrew-Bold.ttf");
    for (const char* name : {"NotoSansHebrew-Bold.ttf", "NotoSansHebrew-Bold.TTF",
                             "NotoSansHebrew-Bold.otf", "notosanshebrew-Bold.ttf"})
        ASSERT_TRUE(QFile::copy(source, dir.filePath(name)));
    EXPECT_EQ(Face::registerHebrew(dir.path()), QStringList{"NotoSansHebrew-Bold.ttf"});
    EXPECT_TRUE(Face::registerHebrew(dir.filePath("missing")).isEmpty());
    // The copies go away with the folder: register the bundled faces alone again.
    QFontDatabase::removeAllApplicationFonts();
    Face::registerFaces(QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts"));
    Face::registerHebrew(QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts"));
}

// Hebrew text drawn with each face's font uses the Hebrew file of the matching weight.
TEST(Face, HebrewTextUsesTheFileOfItsWeight) {
    struct Case {
        Weight weight;
        const char* style;
    };
    for (const Case& c : {Case{Weight::regular, "Regular"}, Case{Weight::light, "Regular"},
                          Case{Weight::medium, "Medium"}, Case{Weight::semibold, "SemiBold"},
                          Case{Weight::bold, "Bold"}, Case{Weight::heavy, "Bold"}}) {
        for (bool mono : {false, true}) {
            const QFont font = mono ? Face::systemMono(13, c.weight) : Face::system(13, c.weight);
            QTextLayout layout(QString::fromUtf8("שלום עולם"), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Every run that draws Hebrew letters is in the Hebrew face of the weight's style.
            int hebrewRuns = 0;
            for (const QGlyphRun& run : layout.glyphRuns()) {
                const QRawFont raw = run.rawFont();
                if (!raw.familyName().startsWith("Noto Sans Hebrew")) continue;
                ++hebrewRuns;
                EXPECT_EQ(raw.styleName(), c.style) << "mono " << mono;
            }
            EXPECT_GE(hebrewRuns, 1) << c.style << " mono " << mono;
        }
    }
}

TEST(Face, PrimaryFacesAndPixelSizes) {
    const QFont text = Face::system(13, Weight::medium);
    EXPECT_EQ(QFontInfo(text).family(), "Inter");
    EXPECT_EQ(QFontInfo(Face::systemMono(11)).family(), "DejaVu Sans Mono");
    EXPECT_NEAR(QFontInfo(Face::system(10.5)).pixelSize(), 10.5, 0.51);
    // The same key is built once: a second request gives an equal font.
    EXPECT_EQ(Face::system(13, Weight::medium), text);
    EXPECT_NE(Face::system(13), Face::systemMono(13));
}

TEST(Face, FacesNotShippedNameTheirFamilyAndCut) {
    EXPECT_EQ(Face::bricolage(14).families().front(), "Bricolage Grotesque");
    struct Case {
        Weight weight;
        int qtWeight;
    };
    // Plex Mono compares with regular only: light and bold both take the medium cut.
    for (const Case& c : {Case{Weight::regular, QFont::Normal}, Case{Weight::light, QFont::Medium},
                          Case{Weight::bold, QFont::Medium}}) {
        const QFont font = Face::plexMono(12, c.weight);
        EXPECT_EQ(font.families().front(), "IBM Plex Mono");
        EXPECT_EQ(font.weight(), c.qtWeight);
    }
    // The weight still picks the Hebrew cascade.
    EXPECT_EQ(Face::plexMono(12, Weight::semibold).families().back(), "Noto Sans Hebrew SemBd");
}

}  // namespace
}  // namespace ondrel
