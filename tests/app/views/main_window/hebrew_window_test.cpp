// The main window in Hebrew: the header, the console and its strips mirror (the master strip at
// the reading start, on the right), the numbers and the fader keep their left-to-right order,
// and every word the window shows comes from the Hebrew translation.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTranslator>

#include "../rows/strip_world.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/undo_toast.h"
#include "app/views/rows/output_strip.h"
#include "app/views/rows/row_menu.h"
#include "app/views/rows/strip_parts.h"
#include "app/views/rows/strip_texts.h"
#include "app/views/rows/suggestion_strip.h"
#include "core/settings/eq_preset.h"
#include "core/system/localized_text.h"

namespace ondrel::testkit {
namespace {

std::string viaQt(std::string_view english, std::string_view comment) {
    const std::string source(english), note(comment);
    return QCoreApplication::translate("Ondrel", source.c_str(),
                                       comment.empty() ? nullptr : note.c_str())
        .toStdString();
}

class HebrewWindow : public StripWorld {
  protected:
    void SetUp() override {
        translator = std::make_unique<QTranslator>();
        ASSERT_TRUE(
            translator->load(QStringLiteral("ondrel_he"),
                             QStringLiteral(ONDREL_BINARY_DIR "/share/ondrel/translations")));
        QCoreApplication::installTranslator(translator.get());
        setTranslator(&viaQt);
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }
    void TearDown() override {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QCoreApplication::removeTranslator(translator.get());
    }
    int x(QWidget* widget) { return widget->mapTo(window.get(), QPoint(0, 0)).x(); }
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<MainWindow> window;
};

TEST_F(HebrewWindow, MirrorsTheConsoleAndKeepsNumbersInOrder) {
    addOutput("dock", "Dock");
    makeRows();
    model->setMainTab(MixerTab::outputs);
    window = std::make_unique<MainWindow>(*model, Theme{});
    window->resize(MainWindow::defaultSize);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Console& console = *window->console();
    ASSERT_EQ(console.strips().size(), 2u);
    ASSERT_EQ(console.suggestions().size(), 1u);

    // Right to left: the master strip, the strips in the model's order, the suggestion, the
    // add slot.
    const std::vector<int> xs{x(console.master()), x(console.strips()[0]), x(console.strips()[1]),
                              x(console.suggestions()[0]), x(console.addSlot())};
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i], xs[i - 1]) << i;
    EXPECT_GT(xs[0], window->width() / 2);
    // The header: the name at the right, the menu button at the left.
    EXPECT_LT(x(window->menuButton()), window->width() / 2);

    // The fader and its scale keep their left-to-right order.
    OutputStrip* strip = console.strips()[0];
    EXPECT_EQ(strip->fader()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(strip->delayReadout()->layoutDirection(), Qt::LeftToRight);

    // Hebrew words: the status line, the row menu, the suggestion and the undo.
    EXPECT_EQ(strip->statusLine()->text(), QString::fromUtf8("לא מסונכרן"));
    std::unique_ptr<QMenu> menu(RowMenu::make(*model, 0, window->renaming(), nullptr));
    EXPECT_EQ(menu->actions().first()->text(), QString::fromUtf8("שינוי שם…"));
    EXPECT_EQ(menu->actions().last()->text(), QString::fromUtf8("הסרת היציאה"));
    EXPECT_EQ(console.suggestions()[0]->accessibleName(),
              QString::fromUtf8("בסביבה: Dock, USB, לא במיקס"));
    model->removeOutput(1);
    ASSERT_EQ(console.suggestions().size(), 2u);
    EXPECT_TRUE(console.suggestions()[0]->isVisible()) << "shown at once";
    EXPECT_EQ(window->undoToast()->label()->text(),
              QString::fromUtf8("\u2068USB DAC\u2069 הוסר ·"));

    const QString folder = QStringLiteral(ONDREL_BINARY_DIR "/screenshots/main_window");
    QDir().mkpath(folder);
    const QImage shot = window->grab().toImage();
    shot.save(folder + "/main_window_hebrew.png");

    // Painted words mirror once: the suggestion's add key shows its Hebrew word inside the key,
    // beside the dot, and nothing of it spills out on either side.
    QAbstractButton* add = console.suggestions()[0]->addKey();
    const QRect key(add->mapTo(window.get(), QPoint()), QSize(add->width(), 26));
    auto inked = [&](QRect area) {
        int n = 0;
        for (int px = area.left(); px <= area.right(); ++px)
            for (int py = area.top(); py <= area.bottom(); ++py)
                n += shot.pixelColor(px, py).lightness() > 150;
        return n;
    };
    EXPECT_GT(inked(key.adjusted(4, 6, -26, -6)), 12) << "the word, left of the dot";
    EXPECT_EQ(inked(QRect(key.left() - 14, key.top() + 6, 12, 14)), 0) << "nothing left of it";
    EXPECT_EQ(inked(QRect(key.right() + 2, key.top() + 6, 12, 14)), 0) << "nothing right of it";
    // The equaliser key's tooltip names a preset in Hebrew, as the equaliser sheet does.
    for (const EQPreset& preset : EQPreset::all()) {
        if (preset.id != "bass") continue;
        model->updateRow(0, [&](RowState& r) { r.eq = preset.settings; });
        const QString hebrew = QCoreApplication::translate("EqualiserSheet", "More bass");
        ASSERT_NE(hebrew, "More bass");
        EXPECT_TRUE(Strip::eqHelp(*model, 0).endsWith(hebrew))
            << Strip::eqHelp(*model, 0).toStdString();
    }
    // The split keys' Hebrew equaliser word fits its half whole.
    for (OutputStrip* shown : console.strips()) {
        const QAbstractButton& eq = *shown->keys()->eqKey();
        EXPECT_EQ(eq.text(), QString::fromUtf8("אקולייזר"));
        const FittedText fit = DeskSplitKeys::shownWord(eq);
        EXPECT_EQ(fit.text, eq.text()) << "not cut";
        EXPECT_LE(QFontMetricsF(fit.font).horizontalAdvance(fit.text), eq.width() - 6);
    }
}

}  // namespace
}  // namespace ondrel::testkit
