// The view tests run inside one QApplication on the offscreen platform, every animation at its
// end (exact pictures), with the bundled fonts registered as the application registers them.
#include <gtest/gtest.h>

#include <QApplication>

#include "stagekit/face.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ONDREL_ANIMATIONS", "off");
    QApplication app(argc, argv);
    const QString fonts = QStringLiteral(ONDREL_SOURCE_DIR "/resources/fonts");
    ondrel::Face::registerFaces(fonts);
    ondrel::Face::registerHebrew(fonts);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
