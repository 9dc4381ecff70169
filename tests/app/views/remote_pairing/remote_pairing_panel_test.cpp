#include "app/views/remote_pairing/remote_pairing_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace ondrel {
namespace {

class PairingPanel : public ::testing::Test {
  protected:
    void TearDown() override { QApplication::setLayoutDirection(Qt::LeftToRight); }

    static QString digits(QWidget* window) {
        auto* row = window->findChild<QWidget*>("code");
        QList<QLabel*> cells = row->findChildren<QLabel*>();
        std::sort(cells.begin(), cells.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
        QString out;
        for (auto* cell : cells) out += cell->text();
        return out;
    }
    RemotePairingPanel panel;
    int cancels = 0;
};

TEST_F(PairingPanel, ShowsTheNameAndCodeCentredWithoutTakingFocus) {
    panel.show("0042", "Ana’s phone", [this] { ++cancels; });
    QWidget* window = panel.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(340, 250));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->findChild<QLabel*>("title")->text(),
              QString::fromUtf8("\u2068Ana’s phone\u2069 wants to pair"));
    EXPECT_EQ(digits(window), "0042");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 1);
    EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 1);
}

// The panel has no title bar: a drag on its background moves it, one that starts on Cancel
// does not.
TEST_F(PairingPanel, DraggingTheBackgroundMovesThePanel) {
    panel.show("0042", "Ana’s phone", [this] { ++cancels; });
    QWidget* window = panel.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPoint start = window->pos();
    const QPoint background(8, 8);
    QTest::mousePress(window, Qt::LeftButton, {}, background);
    QMouseEvent drag(QEvent::MouseMove, QPointF(background + QPoint(40, 25)),
                     QPointF(window->mapToGlobal(background + QPoint(40, 25))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(window, &drag);
    QTest::mouseRelease(window, Qt::LeftButton, {}, background + QPoint(40, 25));
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));

    auto* cancel = window->findChild<QPushButton*>("cancel");
    const QPoint moved = window->pos();
    QTest::mousePress(cancel, Qt::LeftButton);
    QMouseEvent off(QEvent::MouseMove, QPointF(cancel->rect().center() + QPoint(30, 0)),
                    QPointF(cancel->mapToGlobal(cancel->rect().center() + QPoint(30, 0))),
                    Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(cancel, &off);
    EXPECT_EQ(window->pos(), moved);
    EXPECT_EQ(cancels, 0);
}

TEST_F(PairingPanel, DigitsReadLeftToRightInARightToLeftLanguage) {
    QApplication::setLayoutDirection(Qt::RightToLeft);
    panel.show("1234", "هاتف", [] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(digits(panel.window()), "1234");
}

TEST_F(PairingPanel, ASecondCodeReplacesTheFirstInPlace) {
    panel.show("1111", "A", [] {});
    QWidget* first = panel.window();
    panel.show("2222", "B", [this] { ++cancels; });
    EXPECT_EQ(panel.window(), first);
    EXPECT_EQ(digits(first), "2222");
    EXPECT_EQ(first->findChildren<QLabel*>().size(), 6);  // title, four digits, hint
}

TEST_F(PairingPanel, EscapeAndCancelBothCancelOnceAndClose) {
    panel.show("1111", "A", [this] { ++cancels; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel.window(), &escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(panel.window(), nullptr);

    panel.show("2222", "A", [this] { ++cancels; });
    panel.window()->findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(panel.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The name comes from any phone on the network: it is text, never markup, and a long one is
// cut to two lines instead of running off both sides.
TEST_F(PairingPanel, ThePhoneNameIsPlainTextInTwoLinesAtMost) {
    const QString markup = QStringLiteral("<img src=/x.png>Ana");
    panel.show("1111", markup.toStdString(), [] {});
    auto* title = panel.window()->findChild<QLabel*>("title");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->text().contains(markup)) << title->text().toStdString();
    EXPECT_EQ(QFontInfo(title->font()).pixelSize(), 14) << "sizes are pixels, as everywhere";

    const QString longName = QString(60, QChar(u'W')) + QStringLiteral(" iPhone");
    panel.show("1111", longName.toStdString(), [] {});
    title = panel.window()->findChild<QLabel*>("title");
    panel.window()->adjustSize();
    QCoreApplication::processEvents();
    EXPECT_TRUE(title->text().contains(QChar(0x2026))) << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("\u2069 wants to pair")));
    const QFontMetrics metrics(title->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, RemotePairingPanel::titleWidth, 1000),
                                              Qt::TextWordWrap, title->text());
    EXPECT_LE(needed.height(), 2 * metrics.lineSpacing());
    EXPECT_LE(needed.width(), title->width());
    // Inside the panel, above the code.
    const QRect inPanel(title->mapTo(panel.window(), QPoint()), title->size());
    EXPECT_TRUE(panel.window()->rect().contains(inPanel));
    EXPECT_LE(inPanel.bottom(), panel.window()->findChild<QWidget*>("code")->y());
    panel.hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Closing the panel the desktop's way is cancelling.
TEST_F(PairingPanel, ClosingTheWindowCancelsThePairing) {
    panel.show("1111", "A", [this] { ++cancels; });
    EXPECT_TRUE(panel.window()->close());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(panel.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A new request shows its code again.
    panel.show("2222", "A", [this] { ++cancels; });
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(digits(panel.window()), "2222");
    panel.hide();
    EXPECT_EQ(cancels, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PairingPanel, HideClosesWithoutCancelling) {
    panel.hide();  // nothing shown: nothing happens
    panel.show("1111", "A", [this] { ++cancels; });
    panel.hide();
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_EQ(cancels, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace ondrel

// Our own main (taken before gtest's): the application lives exactly as long as the tests.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
