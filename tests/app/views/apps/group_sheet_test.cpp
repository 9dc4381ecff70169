// The group sheet over a real model whose mixer lists scripted streams of fixture
// applications: creating, editing (custom and automatic), resetting, searching the installed
// apps, Escape and Cancel, a group that goes while its sheet is open; and screenshots under
// <build>/screenshots/apps/ checked by pixel probes.
#include "app/views/apps/group_sheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QTranslator>

#include "app/views/apps/add_app_layer.h"
#include "app/views/apps/apps_view.h"
#include "app/views/apps/group_sheet_presenter.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/popover_chrome.h"
#include "app/views/kit/volume_track.h"
#include "app/views/main_window/sheet_host.h"
#include "core/system/localized_text.h"
#include "mixer_world.h"

namespace ondrel::testkit {
namespace {

class SheetWorld : public MixerWorld {
  protected:
    ~SheetWorld() override { sheet.reset(); }
    GroupSheet& open(GroupSheetRequest request, Appearance look = Appearance::dark) {
        sheet.reset();
        theme = Theme::forAppearance(look, true);
        sheet = std::make_unique<GroupSheet>(
            *model, theme, std::move(request), [this] { ++closed; }, 600);
        sheet->show();
        sheet->activateWindow();
        sync();
        return *sheet;
    }
    void sync() {
        settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        sync();
    }
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
        sync();
    }
    std::string noteOf(const std::string& id) { return sheet->note(id); }

    Theme theme;
    std::unique_ptr<GroupSheet> sheet;
    int closed = 0;
};

TEST_F(SheetWorld, NewGroupNeedsANameThenCreatesWhatWasTicked) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const MixerSettings before = m.mixer();
    GroupSheet& s = open(GroupSheetRequest::makeNew());
    EXPECT_EQ(s.title()->text().toStdString(), "New group");
    EXPECT_EQ(s.savePill()->text().toStdString(), "Create");
    EXPECT_FALSE(s.savePill()->isEnabled());
    EXPECT_TRUE(s.nameField()->hasFocus()) << "the caret waits in the name";
    EXPECT_EQ(s.percentLabel()->text().toStdString(), "100%");
    EXPECT_DOUBLE_EQ(s.levelTrack()->value(), 1.0);
    const int hue = s.nextHue();

    // Blanks only: still no name, and Return does nothing.
    type(s.nameField(), "   ");
    EXPECT_FALSE(s.canSave());
    QTest::keyClick(s.nameField(), Qt::Key_Return);
    sync();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(m.mixer(), before);

    s.nameField()->clear();
    type(s.nameField(), "Evening");
    EXPECT_TRUE(s.savePill()->isEnabled());
    EXPECT_EQ(s.choices(), (std::vector<std::string>{"org.example.Player", "org.example.Radio"}));
    EXPECT_EQ(noteOf("org.example.Radio"), "Playing");
    click(s.row("org.example.Radio"));
    EXPECT_TRUE(s.row("org.example.Radio")->isChecked());
    EXPECT_EQ(m.mixer(), before) << "nothing is written before Create";
    s.levelTrack()->decrement();
    sync();
    const double level = s.level();
    EXPECT_LT(level, 1.0);
    click(s.savePill());
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(m.mixer().groups.size(), before.groups.size() + 1);
    const MixerGroup& made = m.mixer().groups.back();
    EXPECT_EQ(made.name, "Evening");
    EXPECT_TRUE(made.isCustom());
    EXPECT_DOUBLE_EQ(made.level, level);
    EXPECT_EQ(made.added, std::set<std::string>{"org.example.Radio"});
    EXPECT_EQ(made.hue, hue) << "the colour shown is the colour it gets";
}

TEST_F(SheetWorld, EditingACustomGroupLoadsItAndSavesOnlyWhatChanged) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    const std::string work = m.createGroup("Work", 0.5, {"org.example.Radio"});
    m.toggleGroupMute(work);
    m.flushMixer();
    const MixerSettings before = m.mixer();
    GroupSheet& s = open(GroupSheetRequest::edit(work));
    EXPECT_EQ(s.title()->text().toStdString(), "Edit \u2068Work\u2069");
    EXPECT_EQ(s.savePill()->text().toStdString(), "Save");
    EXPECT_TRUE(s.savePill()->isEnabled());
    EXPECT_EQ(s.nameField()->text().toStdString(), "Work");
    EXPECT_EQ(s.percentLabel()->text().toStdString(), "50%");
    EXPECT_EQ(s.members(), std::set<std::string>{"org.example.Radio"});
    EXPECT_FALSE(s.resetRow()->isVisible());
    // Save with nothing changed: only the unchanged members go to the model, which keeps all.
    click(s.savePill());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(m.mixer(), before);

    // Only the level changed: the group is unmuted at its new level.
    GroupSheet& again = open(GroupSheetRequest::edit(work));
    again.levelTrack()->increment();
    sync();
    click(again.savePill());
    const MixerGroup after = *m.mixer().group(work);
    EXPECT_FALSE(after.muted);
    EXPECT_GT(after.level, 0.5);
    EXPECT_DOUBLE_EQ(after.level, again.level());
    EXPECT_EQ(after.name, "Work");
}

TEST_F(SheetWorld, AutomaticGroupNotesFollowTheTicksAndResetGoesBackToTheRule) {
    writeApp("spotify", "Spotify");
    AppModel& m = makeMixer({"org.example.Player", "spotify"});
    const std::string music = "music";
    ASSERT_TRUE(m.mixer().group(music).has_value());
    const MixerSettings before = m.mixer();
    GroupSheet& s = open(GroupSheetRequest::edit(music));
    EXPECT_FALSE(s.nameField()->isVisible());
    EXPECT_EQ(s.fixedName()->text().toStdString(), "Music");
    EXPECT_TRUE(s.resetRow()->isVisible());
    EXPECT_EQ(noteOf("spotify"), "Joined by the rule");
    EXPECT_EQ(noteOf("org.example.Player"), "Playing");
    click(s.row("spotify"));
    click(s.row("org.example.Player"));
    EXPECT_EQ(noteOf("spotify"), "Removed by you");
    EXPECT_EQ(noteOf("org.example.Player"), "Added by you");
    EXPECT_EQ(s.row("spotify")->accessibleDescription().toStdString(), "Removed by you");
    click(s.resetPill());
    EXPECT_EQ(s.members(), MixerSettings::ruleMembers(AutomaticGroup::music));
    EXPECT_EQ(noteOf("spotify"), "Joined by the rule");
    EXPECT_EQ(noteOf("org.example.Player"), "Playing");
    EXPECT_EQ(m.mixer(), before) << "nothing reaches the model before Save";

    click(s.row("org.example.Player"));
    click(s.savePill());
    EXPECT_EQ(m.mixer().group(music)->added, std::set<std::string>{"org.example.Player"});
    EXPECT_EQ(m.mixer().group(music)->name, "Music");
}

TEST_F(SheetWorld, SearchFindsKnownAppsThenInstalledOnesAndSaysWhenNothingMatches) {
    writeApp("org.example.Radiant", "Radiant");
    writeApp("org.example.Zither", "Zither");
    AppModel& m = makeMixer({"org.example.Radio"});
    GroupSheet& s = open(GroupSheetRequest::makeNew());
    EXPECT_FALSE(s.clearButton()->isVisible());
    type(s.searchField(), "  RAD ");
    // The installed apps arrive on the next turn; the known match comes first.
    sync();
    EXPECT_EQ(s.choices(), (std::vector<std::string>{"org.example.Radio", "org.example.Radiant"}));
    EXPECT_EQ(noteOf("org.example.Radiant"), "");
    ASSERT_NE(s.row("org.example.Radiant"), nullptr);
    EXPECT_FALSE(s.row("org.example.Radiant")->isChecked());
    click(s.row("org.example.Radiant"));

    s.searchField()->clear();
    type(s.searchField(), "Harp");
    EXPECT_TRUE(s.choices().empty());
    ASSERT_TRUE(s.emptyText()->isVisible());
    EXPECT_EQ(s.emptyText()->text().toStdString(), "No installed app called “\u2068Harp\u2069”.");
    EXPECT_TRUE(s.clearButton()->isVisible());
    click(s.clearButton());
    EXPECT_TRUE(s.query().empty());
    EXPECT_FALSE(s.clearButton()->isVisible());
    EXPECT_FALSE(s.emptyText()->isVisible());
    // The ticked installed app stays listed among the members.
    EXPECT_EQ(s.choices(), (std::vector<std::string>{"org.example.Radiant", "org.example.Radio"}));

    type(s.nameField(), "Tuners");
    QTest::keyClick(s.nameField(), Qt::Key_Return);
    sync();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(m.mixer().groups.back().added, std::set<std::string>{"org.example.Radiant"});
}

TEST_F(SheetWorld, EmptyListTextAndAListThatScrollsBeyondSevenRows) {
    AppModel& m = makeMixer({});
    GroupSheet& s = open(GroupSheetRequest::makeNew());
    // The AirPlay pseudo source has neither a source nor a saved level: not listed.
    EXPECT_TRUE(s.choices().empty());
    EXPECT_TRUE(s.emptyText()->isVisible());
    EXPECT_EQ(s.emptyText()->text().toStdString(),
              "Apps appear here once they have played on this computer. Find any app above to "
              "add it now.");
    sheet.reset();

    for (int i = 0; i < 3; ++i) m.rememberApp("org.example.App" + std::to_string(i));
    GroupSheet& three = open(GroupSheetRequest::makeNew());
    EXPECT_EQ(three.list()->height(), 3 * 38);
    for (int i = 3; i < 9; ++i) m.rememberApp("org.example.App" + std::to_string(i));
    sync();
    EXPECT_EQ(three.choices().size(), 9u);
    EXPECT_EQ(three.list()->height(), 266);
    // Numbers in names go by value.
    EXPECT_EQ(three.choices().front(), "org.example.App0");
}

TEST_F(SheetWorld, EscapeAndCancelCloseWithoutTouchingTheModel) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 0.5, {});
    m.flushMixer();
    const MixerSettings before = m.mixer();
    GroupSheet& s = open(GroupSheetRequest::edit(work));
    click(s.row("org.example.Player"));
    s.nameField()->setFocus();
    QTest::keyClick(s.nameField(), Qt::Key_Escape);
    sync();
    EXPECT_EQ(closed, 1);
    GroupSheet& again = open(GroupSheetRequest::edit(work));
    type(again.nameField(), " more");
    click(again.cancelPill());
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(m.mixer(), before);
}

TEST_F(SheetWorld, AGroupThatGoesWhileItsSheetIsOpenIsCreatedAgainOnSave) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 0.4, {"org.example.Player"});
    GroupSheet& s = open(GroupSheetRequest::edit(work));
    m.removeGroup(work);
    sync();
    EXPECT_EQ(s.title()->text().toStdString(), "New group");
    EXPECT_EQ(s.savePill()->text().toStdString(), "Create");
    EXPECT_TRUE(s.nameField()->isVisible());
    click(s.savePill());
    ASSERT_EQ(m.mixer().groups.back().name, "Work");
    EXPECT_NE(m.mixer().groups.back().id, work);
    EXPECT_DOUBLE_EQ(m.mixer().groups.back().level, 0.4);
    EXPECT_EQ(m.mixer().groups.back().added, std::set<std::string>{"org.example.Player"});

    // An edit request for a group that never was: a sheet for a new group.
    GroupSheet& stale = open(GroupSheetRequest::edit("gone"));
    EXPECT_EQ(stale.title()->text().toStdString(), "New group");
    EXPECT_EQ(GroupSheetRequest::edit("gone").id(), "gone");
    EXPECT_EQ(GroupSheetRequest::makeNew().id(), "new");
}

TEST_F(SheetWorld, TheWindowShowsOneSheetPerRequestUntilItCloses) {
    AppModel& m = makeMixer({"org.example.Player"});
    const std::string work = m.createGroup("Work", 1.0, {});
    m.showTab(MixerTab::outputs);
    QWidget window;
    window.resize(1000, 640);
    auto* covered = new QWidget(&window);
    auto* host = new SheetHost(&window, covered);
    window.show();
    GroupSheetPresenter::Host ways;
    ways.present = [host](QWidget* sheet, std::function<void()> dismissed) {
        host->present(sheet, false, std::move(dismissed));
    };
    ways.dismiss = [host](QWidget* sheet) { host->dismiss(sheet); };
    ways.theme = [] { return Theme::forAppearance(Appearance::dark, true); };
    ways.room = [host] { return double(host->room()); };
    GroupSheetPresenter presenter(m, ways);

    presenter.open(GroupSheetRequest::makeNew());
    sync();
    GroupSheet* first = presenter.sheet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host->top(), first);
    EXPECT_EQ(m.mainTab(), MixerTab::apps) << "the sheet stands over the Apps tab";
    presenter.open(GroupSheetRequest::makeNew());
    EXPECT_EQ(presenter.sheet(), first) << "the same request keeps its sheet and its edits";

    presenter.open(GroupSheetRequest::edit(work));
    sync();
    GroupSheet* second = presenter.sheet();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(host->top(), second);
    EXPECT_EQ(presenter.request(), GroupSheetRequest::edit(work));

    // Escape closes it and clears the request; the next request gets a fresh sheet.
    QTest::keyClick(second, Qt::Key_Escape);
    sync();
    EXPECT_FALSE(host->isOpen());
    EXPECT_FALSE(presenter.request().has_value());
    presenter.open(GroupSheetRequest::edit(work));
    sync();
    ASSERT_NE(presenter.sheet(), nullptr);
    click(presenter.sheet()->row("org.example.Player"));
    click(presenter.sheet()->savePill());
    EXPECT_FALSE(host->isOpen());
    EXPECT_EQ(m.mixer().group(work)->added, std::set<std::string>{"org.example.Player"});
}

TEST_F(SheetWorld, ScreenshotsInDarkAndLight) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio", "org.example.Chat"});
    const std::string work = m.createGroup("Work", 0.5, {"org.example.Player"});
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    for (Appearance look : {Appearance::dark, Appearance::light}) {
        GroupSheet& s = open(GroupSheetRequest::edit(work), look);
        const QImage image = s.grab().toImage();
        const bool dark = look == Appearance::dark;
        image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/group_sheet_%1.png")
                       .arg(dark ? "dark" : "light"));
        const Palette& p = theme.palette;
        // The card's surface, in its margin beside the name row.
        const QPoint surface = s.frame().topLeft().toPoint() + QPoint(8, 60);
        const QColor c = image.pixelColor(surface);
        const QColor menu = p.menu.color();
        EXPECT_LE(std::abs(c.red() - menu.red()) + std::abs(c.green() - menu.green()) +
                      std::abs(c.blue() - menu.blue()),
                  24)
            << c.name().toStdString();
        // The Save pill is in the accent.
        GlassPill* save = s.savePill();
        const QPoint inPill = save->mapTo(&s, QPoint(4, save->height() / 2));
        const QColor pill = image.pixelColor(inPill);
        const QColor accent = theme.accent().color();
        EXPECT_LE(std::abs(pill.red() - accent.red()) + std::abs(pill.green() - accent.green()) +
                      std::abs(pill.blue() - accent.blue()),
                  30)
            << pill.name().toStdString();
        // The ticked row's disc is in the accent too.
        QAbstractButton* row = s.row("org.example.Player");
        ASSERT_NE(row, nullptr);
        const QPoint disc = row->mapTo(&s, QPoint(row->width() - 8 - 10, 18 - 7));
        const QColor tick = image.pixelColor(disc);
        EXPECT_LE(std::abs(tick.red() - accent.red()) + std::abs(tick.green() - accent.green()) +
                      std::abs(tick.blue() - accent.blue()),
                  30)
            << tick.name().toStdString();
    }
}

std::string viaQt(std::string_view english, std::string_view comment) {
    const std::string source(english), note(comment);
    return QCoreApplication::translate("Ondrel", source.c_str(),
                                       comment.empty() ? nullptr : note.c_str())
        .toStdString();
}

class HebrewSheet : public SheetWorld {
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
        sheet.reset();
        view.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QCoreApplication::removeTranslator(translator.get());
        setTranslator(nullptr);
    }
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<AppsView> view;
};

TEST_F(HebrewSheet, SheetAndAddListReadFromTheRight) {
    AppModel& m = makeMixer({"org.example.Player", "org.example.Radio"});
    m.createGroup("Work", 0.5, {"org.example.Player"});
    QDir().mkpath(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps"));
    GroupSheet& s = open(GroupSheetRequest::makeNew());
    EXPECT_EQ(s.title()->text(), QStringLiteral("קבוצה חדשה"));
    // Typed as one key event carrying the Hebrew text.
    s.nameField()->setFocus();
    QTest::sendKeyEvent(QTest::Click, s.nameField(), Qt::Key_unknown, QStringLiteral("ערב"),
                        Qt::NoModifier);
    sync();
    EXPECT_EQ(QString::fromStdString(s.name()), QStringLiteral("ערב"));
    click(s.row("org.example.Player"));
    const QImage image = s.grab().toImage();
    image.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/group_sheet_hebrew.png"));
    // The pills stand at the reading end, on the left; the title at the reading start.
    EXPECT_LT(s.savePill()->mapTo(&s, QPoint()).x(), s.title()->mapTo(&s, QPoint()).x());
    // The tick is at the row's left end: its disc is in the accent.
    QAbstractButton* row = s.row("org.example.Player");
    const QColor tick = image.pixelColor(row->mapTo(&s, QPoint(8 + 10, 18 - 7)));
    const QColor accent = theme.accent().color();
    EXPECT_LE(std::abs(tick.red() - accent.red()) + std::abs(tick.green() - accent.green()) +
                  std::abs(tick.blue() - accent.blue()),
              30)
        << tick.name().toStdString();

    view = std::make_unique<AppsView>(*model, theme, [](const GroupSheetRequest&) {});
    view->resize(1000, 520);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, theme.palette.shell.color());
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->show();
    sync();
    QTest::mouseClick(view->addSlot(), Qt::LeftButton);
    sync();
    const QImage list = view->grab().toImage();
    list.save(QStringLiteral(ONDREL_BINARY_DIR "/screenshots/apps/apps_add_list_hebrew.png"));
    // The list stands 154 px in from the trailing edge, which is the left one.
    const QRectF frame = view->addLayer()->panel()->frame().translated(
        view->addLayer()->panel()->geometry().topLeft());
    EXPECT_NEAR(frame.left(), 154, 1);
    const QColor c = list.pixelColor(frame.topLeft().toPoint() + QPoint(24, 14));
    const QColor menu = theme.palette.menu.color();
    EXPECT_LE(std::abs(c.red() - menu.red()) + std::abs(c.green() - menu.green()) +
                  std::abs(c.blue() - menu.blue()),
              24)
        << c.name().toStdString();
}

}  // namespace
}  // namespace ondrel::testkit
