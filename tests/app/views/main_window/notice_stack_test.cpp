// The notice stack over a real model: the first notice in full with its reason behind "Why?",
// "+N more" for the rest, a button that would open another system's settings reads "OK" and
// dismisses, the others act, and × dismisses; names from outside stay plain text.

#include "app/views/main_window/notice_stack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "../rows/strip_world.h"

namespace ondrel::testkit {
namespace {

class NoticeWorld : public StripWorld {
  protected:
    // A sender program is there, so AirPlay is not the notice (the row's receiver is never
    // found, so the program never runs).
    NoticeWorld() { ::setenv("ONDREL_SKERRIN", "/bin/true", 1); }
    ~NoticeWorld() override { ::unsetenv("ONDREL_SKERRIN"); }
    void configure(AppModel::Environment& env) override {
        env.seams.interfaceAddresses = [] {
            std::vector<InterfaceAddress> list;
            for (const char* name : {"eth0", "wlan0"}) {
                list.push_back({.interfaceName = name,
                                .up = true,
                                .family = InterfaceAddress::Family::ipv4,
                                .address = name[0] == 'e' ? "192.0.2.5" : "192.0.2.6",
                                .netmask = "255.255.255.0"});
            }
            return list;
        };
    }
};

TEST_F(NoticeWorld, FirstInFullTheRestCountedButtonsActOrDismiss) {
    makeRows();
    startSending();
    QWidget host;
    NoticeStack& stack = *new NoticeStack(*model, Theme{}, &host);
    stack.resize(900, 120);
    host.show();
    EXPECT_FALSE(stack.isVisible()) << "nothing to say";

    model->setRestoredOutput(RestoredOutput{"<b>Speakers</b>", true});
    ASSERT_TRUE(stack.isVisible());
    EXPECT_EQ(stack.title()->text(), "This computer’s sound is back");
    EXPECT_EQ(stack.title()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(stack.more()->isVisible());
    EXPECT_FALSE(stack.why()->isVisible());
    QTest::mouseClick(stack.whyToggle(), Qt::LeftButton);
    ASSERT_TRUE(stack.why()->isVisible());
    EXPECT_TRUE(stack.why()->text().contains("<b>Speakers</b>"));
    EXPECT_EQ(stack.why()->textFormat(), Qt::PlainText);
    QPalette dark;
    dark.setColor(QPalette::Window, Theme{}.palette.shell.color());
    host.setPalette(dark);
    host.setAutoFillBackground(true);
    host.resize(900, 140);
    const QImage image = host.grab().toImage();
    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
    QDir().mkpath(folder);
    image.save(folder + "/notice_why.png");
    // The card is tinted in the tone (good: the ramp's green) over the shell.
    const QColor tint = image.pixelColor(stack.mapTo(&host, QPoint(20, stack.height() / 2 + 12)));
    EXPECT_GT(tint.green(), tint.red()) << tint.name().toStdString();

    // Every AirPlay row failed on a computer with two interfaces on one network: a warning that
    // comes first, with its button to a settings place that does not exist here.
    edit(1, [](RowState& r) {
        r.deviceUID.reset();
        r.airplayID = "ap";
        r.airplayStatus = AirPlayStatus{AirPlayStatus::Kind::failed, "gone"};
    });
    ASSERT_EQ(stack.shown()->id, "multihomed");
    EXPECT_FALSE(stack.why()->isVisible()) << "a new notice starts closed";
    EXPECT_TRUE(stack.more()->isVisible());
    EXPECT_EQ(stack.more()->text(), "+1 more");
    EXPECT_EQ(stack.primary()->text(), "OK");
    EXPECT_FALSE(stack.secondary()->isVisible());
    QTest::mouseClick(stack.primary(), Qt::LeftButton);
    ASSERT_EQ(stack.shown()->id, "crash");
    EXPECT_FALSE(stack.more()->isVisible());

    // × hides it; the model keeps the dismissal.
    QTest::mouseClick(stack.close(), Qt::LeftButton);
    EXPECT_FALSE(stack.isVisible());
    EXPECT_TRUE(model->notices().empty());
}

TEST_F(NoticeWorld, PrimaryButtonActs) {
    makeRows();
    QWidget host;
    NoticeStack& stack = *new NoticeStack(*model, Theme{}, &host);
    host.show();
    model->setRestoredOutput(RestoredOutput{"Speakers", false});
    ASSERT_EQ(stack.primary()->text(), "Turn on Ondrel");
    QTest::mouseClick(stack.primary(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->restoredOutput());
    EXPECT_FALSE(stack.isVisible());
}

// A sound server that stops takes the outputs before the rows hear of it: the notice that says
// so is shown at once, ahead of an older one, with no other change to bring it up.
TEST_F(NoticeWorld, AStoppedSoundServerIsShownAheadOfAnOlderNotice) {
    makeRows({"speakers"});
    startSending();
    QWidget host;
    NoticeStack& stack = *new NoticeStack(*model, Theme{}, &host);
    host.show();
    model->setRestoredOutput(RestoredOutput{"Speakers", true});
    ASSERT_TRUE(stack.shown());
    ASSERT_NE(stack.shown()->id, "server");
    for (AudioObjectId device : {speakers, driver}) sim.removeDevice(device);
    settle();
    // The last output goes with no row playing on it.
    sim.removeDevice(usb);
    settle();
    ASSERT_TRUE(stack.shown());
    EXPECT_EQ(stack.shown()->id, "server");
    EXPECT_TRUE(stack.more()->isVisible()) << "the older notice is counted";
}

// The stack follows every change of the rows, several a second while sending: a change that
// leaves the notice as it was restyles none of its parts (a sheet set again is parsed anew).
TEST_F(NoticeWorld, ARowChangeLeavesTheShownNoticeUnstyled) {
    makeRows();
    QWidget host;
    NoticeStack& stack = *new NoticeStack(*model, Theme{}, &host);
    host.show();
    model->setRestoredOutput(RestoredOutput{"Speakers", false});
    ASSERT_TRUE(stack.isVisible());
    struct StyleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::StyleChange;
            return false;
        }
    } changes;
    for (QWidget* part : stack.findChildren<QWidget*>()) part->installEventFilter(&changes);
    for (double volume : {0.5, 0.6, 0.7}) model->setVolume(0, volume);
    settle();
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(stack.primary()->text(), "Turn on Ondrel");
}

}  // namespace
}  // namespace ondrel::testkit
