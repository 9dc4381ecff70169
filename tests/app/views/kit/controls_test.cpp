#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/views/kit/buttons.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/marquee_text.h"
#include "app/views/kit/popover_chrome.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/volume_track.h"
#include "kit_shots.h"
#include "stagekit/face.h"

namespace ondrel {
namespace {

using testkit::describe;

struct TrackFixture {
    std::vector<double> changes;
    int mutes = 0;
    VolumeTrack track{QColor(120, 204, 180), Theme{Palette::onyx()}, 240};
    explicit TrackFixture(double value, bool mute = true) {
        track.setOnChange([this](double v) {
            changes.push_back(v);
            track.setValue(v);
        });
        if (mute) track.setOnMute([this] { ++mutes; });
        track.setValue(value);
        track.show();
    }
};

TEST(VolumeTrack, KeysStepInWholePercentWhenMutingIsOffered) {
    struct Case {
        double value;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Qt::LayoutDirection direction;
        std::optional<double> expected;
    };
    for (const Case& c : {
             Case{0.424, Qt::Key_Up, {}, Qt::LeftToRight, 0.43},
             Case{0.424, Qt::Key_Down, Qt::ShiftModifier, Qt::LeftToRight, 0.32},
             Case{0.5, Qt::Key_Right, {}, Qt::RightToLeft, 0.49},
             Case{0.5, Qt::Key_Left, {}, Qt::RightToLeft, 0.51},
             Case{0.5, Qt::Key_Up, Qt::ControlModifier, Qt::LeftToRight, std::nullopt},
             Case{0.5, Qt::Key_Up, Qt::AltModifier, Qt::LeftToRight, std::nullopt},
             Case{0.97, Qt::Key_PageUp, {}, Qt::LeftToRight, 1.0},
         }) {
        TrackFixture f(c.value);
        f.track.setLayoutDirection(c.direction);
        QTest::keyClick(&f.track, c.key, c.mods);
        if (c.expected) {
            ASSERT_EQ(f.changes.size(), 1u) << c.value << " key " << c.key;
            EXPECT_DOUBLE_EQ(f.changes[0], *c.expected);
            EXPECT_TRUE(f.track.bubbleShown());
        } else {
            EXPECT_TRUE(f.changes.empty());
        }
    }
    TrackFixture mute(0.5);
    QTest::keyClick(&mute.track, Qt::Key_M, Qt::ShiftModifier);
    EXPECT_EQ(mute.mutes, 1);
    TrackFixture plain(0.5, false);
    QTest::keyClick(&plain.track, Qt::Key_Up);
    QTest::keyClick(&plain.track, Qt::Key_M);
    EXPECT_TRUE(plain.changes.empty());
}

TEST(VolumeTrack, BubbleHidesHalfASecondAfterTheLastChange) {
    TrackFixture f(0.5);
    QTest::keyClick(&f.track, Qt::Key_Up);
    EXPECT_TRUE(f.track.bubbleShown());
    QElapsedTimer shown;
    shown.start();
    EXPECT_TRUE(testkit::waitFor([&] { return !f.track.bubbleShown(); }, 2000));
    EXPECT_GE(shown.elapsed(), 450);
    EXPECT_EQ(VolumeTrackGeometry::bubbleText(0.5), "50%");
    EXPECT_EQ(VolumeTrackGeometry::bubbleText(0), "0%");
    EXPECT_EQ(VolumeTrackGeometry::bubbleText(1.3), "100%");
    EXPECT_EQ(VolumeTrackGeometry::bubbleText(-0.2), "0%");
}

TEST(VolumeTrack, PlayedLineStopsBeforeTheThumb) {
    using VolumeTrackGeometry::playedLength;
    EXPECT_LE(playedLength(240, 0.5, 0), 8);             // invisible
    EXPECT_DOUBLE_EQ(playedLength(240, 0.5, 0.9), 118);  // 120 − 10 + 8: 10 px short of the thumb
    EXPECT_DOUBLE_EQ(playedLength(240, 0.5, 0.25), 68);
    EXPECT_DOUBLE_EQ(playedLength(240, 0.0, 0.5), 0);
}

TEST(VolumeTrack, DraggingSetsTheValueUnderThePointer) {
    TrackFixture f(0.2);
    const int y = int(10);
    QTest::mousePress(&f.track, Qt::LeftButton, {}, QPoint(8 + 120, y));
    QTest::mouseMove(&f.track, QPoint(8 + 180, y));
    QTest::mouseRelease(&f.track, Qt::LeftButton, {}, QPoint(8 + 180, y));
    EXPECT_DOUBLE_EQ(f.changes.front(), 0.5);
    EXPECT_DOUBLE_EQ(f.track.value(), 0.75);
}

TEST(PopoverChrome, HeightGutterAndThumb) {
    struct Case {
        double content, room, offset;
        double visible, gutter, thumbTop, thumbLength;
    };
    for (const Case& c : {
             Case{100, 300, 0, 100, 0, 0, 0},
             Case{600, 300, 0, 300, 9, 10, 140},
             Case{600, 300, 300, 300, 9, 150, 140},
             Case{600, 300, 450, 300, 9, 150, 140},  // an overshoot keeps the thumb inside
             Case{6000, 300, 0, 300, 9, 10, 26},
             Case{600, 10, 0, 10, 9, 10, 0},
             Case{0, 300, 0, 40, 0, 0, 0},
         }) {
        const PopoverGeometry g = PopoverGeometry::compute(c.content, c.room, c.offset);
        EXPECT_EQ(g.visibleHeight, c.visible) << c.content << "/" << c.room;
        EXPECT_EQ(g.gutter, c.gutter) << c.content << "/" << c.room;
        EXPECT_DOUBLE_EQ(g.thumbTop, c.thumbTop) << c.content << "/" << c.room << "@" << c.offset;
        EXPECT_DOUBLE_EQ(g.thumbLength, c.thumbLength) << c.content << "/" << c.room;
    }
}

TEST(Glyphs, DevicePictogramsAndRowChoice) {
    for (DeviceKind kind : {DeviceKind::builtin, DeviceKind::speaker, DeviceKind::display,
                            DeviceKind::earbuds, DeviceKind::headphones, DeviceKind::interface}) {
        const QRectF bounds = deviceGlyphPath(kind, QRectF(0, 0, 40, 20)).boundingRect();
        EXPECT_TRUE(QRectF(0, 0, 20, 20).contains(bounds)) << int(kind);  // anchored top-left
        const QRectF none = deviceGlyphPath(kind, QRectF(5, 7, 0, 0)).boundingRect();
        EXPECT_EQ(none.topLeft(), QPointF(5, 7));
        EXPECT_EQ(none.size(), QSizeF(0, 0));
    }
    struct Case {
        bool airplay, guest, cast;
        std::optional<DeviceKind> kind;
        bool attention;
        std::string_view symbol;
        DeviceKind shown;
        double size;
    };
    for (const Case& c : {
             Case{true,
                  false,
                  false,
                  {},
                  true,
                  "exclamationmark.triangle.fill",
                  DeviceKind::speaker,
                  14},
             Case{true, true, false, {}, false, "airplayaudio", DeviceKind::speaker, 15},
             Case{false, true, true, {}, false, "iphone", DeviceKind::speaker, 15},
             Case{false, false, true, {}, false, "tv", DeviceKind::speaker, 14},
             Case{false, false, false, DeviceKind::headphones, false, "", DeviceKind::headphones,
                  17},
             Case{false, false, false, std::nullopt, false, "", DeviceKind::speaker, 17},
         }) {
        const OutputGlyphChoice choice =
            chooseOutputGlyph(c.airplay, c.guest, c.cast, c.kind, c.attention, 1.0);
        EXPECT_EQ(choice.symbol, c.symbol);
        EXPECT_EQ(choice.kind, c.shown);
        EXPECT_EQ(choice.size, c.size);
        if (!c.symbol.empty()) {
            EXPECT_NE(symbolCommands(c.symbol), nullptr) << c.symbol;
        }
    }
    EXPECT_DOUBLE_EQ(chooseOutputGlyph(false, false, false, {}, false, 0.8).size, 17 * 0.8);
}

TEST(Catchers, RightAndDoubleClicksAreTakenOffTheControl) {
    QPushButton button("Row");
    button.resize(100, 30);
    int rights = 0;
    new RightClickCatcher(&button, [&] { ++rights; });
    QSignalSpy clicked(&button, &QPushButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::RightButton);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(rights, 2);

    QPushButton second("Track");
    second.resize(100, 30);
    int doubles = 0;
    new DoubleClickCatcher(&second, [&] { ++doubles; });
    QSignalSpy secondClicked(&second, &QPushButton::clicked);
    second.show();
    QTest::mouseClick(&second, Qt::LeftButton);
    QTest::mouseDClick(&second, Qt::LeftButton);  // the second click of the pair
    EXPECT_EQ(secondClicked.count(), 1);
    EXPECT_EQ(doubles, 1);
}

TEST(Buttons, CircleHitAreaHoverAndPillSize) {
    int presses = 0;
    CircleIconButton circle(32, QColor(0, 0, 0, 20), QColor(0, 0, 0, 60), "Settings",
                            [](QPainter& p, const QRectF& r) {
                                paintSymbol(p, "gearshape", r.adjusted(8, 8, -8, -8), Qt::white);
                            });
    QObject::connect(&circle, &QAbstractButton::clicked, [&] { ++presses; });
    circle.show();
    QTest::mouseClick(&circle, Qt::LeftButton, {}, QPoint(1, 1));  // a corner outside the circle
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(&circle, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(circle.surface(), QColor(0, 0, 0, 20));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&circle, &enter);
    EXPECT_EQ(circle.surface(), QColor(0, 0, 0, 60));
    EXPECT_EQ(circle.toolTip(), "Settings");

    const QFont font = Face::system(12.5, Face::Weight::medium);
    GlassPill pill("Done", Qt::white, QColor(40, 40, 40), std::nullopt, 30);
    EXPECT_EQ(pill.height(), 30);
    EXPECT_NEAR(pill.width(), QFontMetricsF(font).horizontalAdvance("Done") + 32, 1);
    QApplication::sendEvent(&pill, &enter);
    EXPECT_EQ(pill.surface(), QColor(40, 40, 40));  // no hover colour: the fill stays
    int pills = 0;
    QObject::connect(&pill, &QAbstractButton::clicked, [&] { ++pills; });
    pill.setEnabled(false);
    pill.show();
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(pills, 0);

    KnobToggle toggle({120, 204, 180});
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
}

TEST(Marquee, SlidesOnVirtualTime) {
    // 84 px over its box: rest 0.35 s, slide 2 s, rest 1 s, slide back 2 s, rest 1.35 s.
    struct Case {
        double at, offset;
    };
    for (const Case& c :
         {Case{0.2, 0}, Case{0.35, 0}, Case{1.35, 42}, Case{2.35, 84}, Case{3.3, 84},
          Case{4.35, 42}, Case{5.35, 0}, Case{6.6, 0}, Case{7.7, 42}})
        EXPECT_NEAR(Marquee::offset(84, c.at), c.offset, 1e-9) << c.at;

    FrameClock::shared().setManual(true, 10);
    const QFont font = Face::system(13);
    const QString name = "A very long output name that does not fit";
    MarqueeText marquee(name, font, 0, Qt::white, true);
    marquee.resize(int(QFontMetricsF(font).horizontalAdvance(name)) - 84, 20);
    marquee.show();
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&marquee, &enter);
    FrameClock::shared().advance(1.35);
    EXPECT_NEAR(marquee.offset(), marquee.overflow() / 2, 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&marquee, &leave);
    EXPECT_EQ(marquee.offset(), 0);  // animations off: back at once
    // Coming back starts a new run with its own first rest.
    QApplication::sendEvent(&marquee, &enter);
    FrameClock::shared().advance(0.3);
    EXPECT_EQ(marquee.offset(), 0);
    marquee.setText("Short");  // a new text stops the run
    FrameClock::shared().advance(1);
    EXPECT_EQ(marquee.offset(), 0);

    MarqueeText almost(name, font, 0, Qt::white, true);
    almost.resize(int(std::ceil(almost.textWidth() - 0.8)), 20);
    almost.show();
    QApplication::sendEvent(&almost, &enter);
    FrameClock::shared().advance(2);
    EXPECT_EQ(almost.offset(), 0);
    FrameClock::shared().setManual(false);
}

// The other controls in their states, both directions; the popover thumb and shadow probed.
TEST(Gallery, Controls) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const QString suffix = direction == Qt::LeftToRight ? "ltr" : "rtl";
        for (const Palette* palette : {&Palette::onyx(), &Palette::bone()}) {
            const Theme theme{*palette};
            const QString name =
                QString("controls-%1-%2").arg(palette->isPaper ? "bone" : "onyx", suffix);
            QWidget root;
            root.setLayoutDirection(direction);
            root.setAutoFillBackground(true);
            QPalette qp = root.palette();
            qp.setColor(QPalette::Window, palette->shell.color());
            root.setPalette(qp);
            auto* row = new QHBoxLayout(&root);
            auto* column = new QVBoxLayout;
            row->addLayout(column);

            auto* track = new VolumeTrack(theme.accent().color(), theme, 240, &root);
            track->setValue(0.6);
            track->setPlayed(0.4);
            column->addWidget(track);
            column->addSpacing(28);  // room for the second track's bubble
            auto* bubble = new VolumeTrack(theme.hue(0).color(), theme, 240, &root);
            bubble->setOnMute([] {});
            bubble->setValue(0.5);
            column->addWidget(bubble);
            auto* toggles = new QHBoxLayout;
            auto* on = new KnobToggle(theme.accent(), &root);
            on->setChecked(true);
            toggles->addWidget(on);
            toggles->addWidget(new KnobToggle(theme.accent(), &root));
            toggles->addWidget(new CircleIconButton(
                32, palette->ink.color(0.06), palette->ink.color(0.14), "Search",
                [palette](QPainter& p, const QRectF& r) {
                    paintSymbol(p, "magnifyingglass", r.adjusted(8, 8, -8, -8),
                                palette->ink.color(0.8));
                },
                &root));
            const bool hebrew =
                direction == Qt::RightToLeft;  // the Hebrew interface reads right to left
            toggles->addWidget(new GlassPill(hebrew ? QString::fromUtf8("סיום") : QString("Done"),
                                             palette->ink.color(), palette->ink.color(0.08),
                                             palette->ink.color(0.16), 30, &root));
            auto* hovered = new CircleIconButton(
                32, palette->ink.color(0.06), palette->ink.color(0.14), "Search",
                [palette](QPainter& p, const QRectF& r) {
                    paintSymbol(p, "gearshape", r.adjusted(8, 8, -8, -8), palette->ink.color(0.8));
                },
                &root);
            QEnterEvent hoverIn(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(hovered, &hoverIn);
            toggles->addWidget(hovered);
            auto* disabled = new GlassPill(hebrew ? QString::fromUtf8("ביטול") : QString("Cancel"),
                                           palette->ink.color(0.4), palette->ink.color(0.05),
                                           std::nullopt, 30, &root);
            disabled->setEnabled(false);
            toggles->addWidget(disabled);
            column->addLayout(toggles);
            auto* glyphs = new QLabel(&root);
            QImage strip(8 * 28, 28, QImage::Format_ARGB32_Premultiplied);
            strip.fill(Qt::transparent);
            {
                QPainter p(&strip);
                int i = 0;
                for (DeviceKind kind :
                     {DeviceKind::builtin, DeviceKind::speaker, DeviceKind::display,
                      DeviceKind::earbuds, DeviceKind::headphones, DeviceKind::interface})
                    paintDeviceIcon(p, kind, QRectF(4 + 28 * i++, 4, 20, 20), palette->ink.color());
                paintOutputGlyph(p, chooseOutputGlyph(true, false, false, {}, false, 1),
                                 {14.0 + 28 * i++, 14}, palette->ink.color());
                paintOutputGlyph(p, chooseOutputGlyph(false, false, false, {}, true, 1),
                                 {14.0 + 28 * i, 14}, palette->priming.color());
            }
            glyphs->setPixmap(QPixmap::fromImage(strip));
            column->addWidget(glyphs);
            column->addWidget(new MarqueeText(
                hebrew ? QString::fromUtf8("רמקול הסלון עם שם ארוך מהמקום שניתן לו בשורה")
                       : QString("A name longer than the box it is given in the row"),
                Face::system(13), 0, palette->ink.color(), true, &root));

            auto* popover = new PopoverChrome(theme, 200, 160, 20, &root);
            auto* list = new QWidget;
            auto* items = new QVBoxLayout(list);
            for (int i = 0; i < 12; ++i) {
                auto* item = new QLabel(
                    (hebrew ? QString::fromUtf8("יציאה %1") : QString("Output %1")).arg(i + 1),
                    list);
                item->setFont(Face::system(13));
                QPalette lp = item->palette();
                lp.setColor(QPalette::WindowText, palette->ink.color());
                item->setPalette(lp);
                items->addWidget(item);
            }
            popover->setContent(list);
            row->addWidget(popover, 0, Qt::AlignTop);

            root.resize(900, 380);
            root.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
            QTest::keyClick(bubble, Qt::Key_Up);  // shows the bubble
            const QImage shot = testkit::shoot(root, name);

            // The thumb sits in the gutter at the trailing edge of the frame, 10 px from its top.
            const PopoverGeometry g = popover->geometryNow();
            ASSERT_TRUE(g.overflowing);
            const QRectF frame = popover->frame();
            const double gutterX =
                direction == Qt::LeftToRight ? frame.right() - 5 : frame.left() + 5;
            const QPoint thumb = popover->mapTo(
                &root, QPointF(gutterX, frame.top() + g.thumbTop + g.thumbLength / 2).toPoint());
            const QPoint gutterAbove = popover->mapTo(
                &root, QPointF(gutterX, frame.top() + g.thumbTop + g.thumbLength + 10).toPoint());
            const int thumbInk =
                std::abs(shot.pixelColor(thumb).lightness() - palette->menu.color().lightness());
            const int gutterInk = std::abs(shot.pixelColor(gutterAbove).lightness() -
                                           palette->menu.color().lightness());
            EXPECT_GT(thumbInk, 15) << describe(shot.pixelColor(thumb));
            EXPECT_LT(gutterInk, 8) << describe(shot.pixelColor(gutterAbove));
            // The shadow falls below the frame, not above it.
            const QPoint below =
                popover->mapTo(&root, QPointF(frame.center().x(), frame.bottom() + 12).toPoint());
            const QPoint above =
                popover->mapTo(&root, QPointF(frame.center().x(), frame.top() - 8).toPoint());
            EXPECT_LT(shot.pixelColor(below).lightness(), shot.pixelColor(above).lightness())
                << describe(shot.pixelColor(below)) << " vs " << describe(shot.pixelColor(above));
        }
    }
}

}  // namespace
}  // namespace ondrel
