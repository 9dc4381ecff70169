// The General tab: menu bar, login item, language, playback mode, slower speakers and the
// capture driver's name, each written to the model as it changes.

#include <QActionGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/palette/choice_texts.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/settings/settings_controls.h"
#include "app/views/settings/settings_sheet.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The language menu's face: the chosen language's name and an up-down chevron in a capsule.
class LanguageButton : public QAbstractButton {
  public:
    LanguageButton(const Theme& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
        setFixedHeight(30);
        clickable(this);
    }
    void setName(const QString& name) {
        setText(name);
        const double text =
            QFontMetricsF(Face::system(12.5, Face::Weight::medium)).horizontalAdvance(name);
        setFixedWidth(int(std::ceil(14 + text + 8 + 9 + 14)));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, settingsInk(theme_, 0.06, 0.07));
        painter.setPen(QPen(settingsInk(theme_, 0.09, 0.10), 1));
        painter.drawPath(capsule);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF inner = QRectF(rect()).adjusted(14, 0, -14, 0);
        const QRectF chevron(rtl ? inner.left() : inner.right() - 9, height() / 2.0 - 4.5, 9, 9);
        const QRectF label = rtl ? inner.adjusted(17, 0, 0, 0) : inner.adjusted(0, 0, -17, 0);
        painter.setFont(Face::system(12.5, Face::Weight::medium));
        painter.setPen(theme_.palette.ink.color());
        painter.drawText(
            label, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
            text());
        paintSymbol(painter, "chevron.up.chevron.down", chevron, settingsInk(theme_, 0.76, 0.64));
    }

  private:
    Theme theme_;
};

}  // namespace

QWidget* SettingsSheet::makeGeneral() {
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const RGB accent = theme_.accent();

    menuBar_ = new KnobToggle(accent);
    connect(menuBar_, &QAbstractButton::toggled, this,
            [this](bool on) { model_.setShowInMenuBar(on); });
    menuBarRow_ = new SettingRow(theme_, q(ondrel::tr("Show in menu bar")), {}, menuBar_);
    rows->addWidget(menuBarRow_);

    login_ = new KnobToggle(accent);
    connect(login_, &QAbstractButton::toggled, this,
            [this](bool on) { model_.setOpenAtLogin(on); });
    loginRow_ = new SettingRow(theme_, q(ondrel::tr("Open at login")), {}, login_);
    rows->addWidget(loginRow_);

    languageRow_ = new SettingRow(theme_, q(ondrel::tr("Language")), {}, makeLanguageControl());
    rows->addWidget(languageRow_);

    std::vector<SegmentSwitch::Segment> modes;
    for (PlaybackMode mode : allPlaybackModes()) modes.push_back({ChoiceTexts::name(mode), {}, {}});
    mode_ = new SegmentSwitch(theme_, modes, {30, 15, 0}, [this](int index) {
        model_.setPlaybackMode(allPlaybackModes()[size_t(index)]);
    });
    modeRow_ = new SettingRow(theme_, q(ondrel::tr("Speakers")), {}, mode_);
    rows->addWidget(modeRow_);

    sync_ = new KnobToggle(accent);
    connect(sync_, &QAbstractButton::toggled, this,
            [this](bool on) { model_.setSyncSlowSpeakers(on); });
    syncRow_ = new SettingRow(theme_, q(ondrel::tr("Keep slower speakers in sync")), {}, sync_);
    rows->addWidget(syncRow_);

    driver_ = new CapsuleField(theme_);
    connect(driver_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setDriverName(text.toStdString()); });
    driverRow_ = new SettingRow(theme_, q(ondrel::tr("Driver name")), {}, driver_);
    rows->addWidget(driverRow_);
    refreshGeneral();
    refreshLanguage();
    return page;
}

void SettingsSheet::refreshGeneral() {
    if (!menuBar_) return;
    auto set = [](QAbstractButton* toggle, bool on) {
        if (toggle->isChecked() == on) return;
        const bool blocked = toggle->blockSignals(true);
        toggle->setChecked(on);
        toggle->blockSignals(blocked);
    };
    set(menuBar_, model_.showInMenuBar());
    // Without a tray host the switch can be on and show nothing: the row says why.
    const bool trayShown = !environment_.trayAvailable || environment_.trayAvailable();
    menuBarRow_->setDetail(trayShown ? q(ondrel::tr("Keep a status item for quick access"))
                                     : q(ondrel::tr("This desktop shows no status icons; a tray "
                                                    "extension (such as AppIndicator) shows it")));
    set(login_, model_.openAtLogin());
    set(sync_, model_.syncSlowSpeakers());
    loginRow_->setDetail(model_.loginItemError() ? QString::fromStdString(*model_.loginItemError())
                                                 : q(ondrel::tr("Start automatically, paused")));
    const PlaybackMode mode = model_.playbackMode();
    mode_->setSelected(mode == PlaybackMode::together ? 0 : 1);
    modeRow_->setDetail(ChoiceTexts::meaning(mode));
    // Only the instant mode has slower speakers to hold back; its row comes and goes with it.
    syncRow_->setVisible(mode == PlaybackMode::instant);
    syncRow_->setDetail(model_.syncSlowSpeakers()
                            ? q(ondrel::tr("They play together, as late as the slowest"))
                            : q(ondrel::tr("Each plays as early as it can")));
    const QString name = QString::fromStdString(model_.driverName());
    if (!driver_->isModified() && driver_->text() != name) driver_->setText(name);
    // This run keeps capturing from the device it started with.
    driverRow_->setDetail(model_.driverNameAwaitsRestart()
                              ? q(ondrel::tr("Ondrel uses the new name from its next start"))
                              : q(ondrel::tr("What Ondrel calls its capture device")));
    if (!tabPages_.empty()) fitHeight();
}

QWidget* SettingsSheet::makeLanguageControl() {
    auto* control = new QWidget;
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    restart_ = new GlassPill(q(ondrel::tr("Restart")), theme_.palette.accentInk.color(),
                             theme_.accent().color(0.16), std::nullopt, 30, control);
    connect(restart_, &QAbstractButton::clicked, this, [this] {
        if (environment_.relaunch) environment_.relaunch();
    });
    auto* button = new LanguageButton(theme_, control);
    languageButton_ = button;
    languageMenu_ = new QMenu(control);
    auto* group = new QActionGroup(languageMenu_);
    group->setExclusive(true);
    for (AppLanguage language : AppLanguages::allCases) {
        QAction* action = languageMenu_->addAction(AppLanguages::name(language));
        action->setCheckable(true);
        action->setData(int(language));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, language] { chooseLanguage(language); });
    }
    connect(button, &QAbstractButton::clicked, this, [this, button] {
        languageMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    row->addWidget(restart_);
    row->addWidget(button);
    return control;
}

AppLanguage SettingsSheet::languageAtLaunch() const {
    if (environment_.languageAtLaunch) return environment_.languageAtLaunch();
    return environment_.defaults ? AppLanguages::atLaunch(*environment_.defaults)
                                 : AppLanguage::automatic;
}

void SettingsSheet::chooseLanguage(AppLanguage language) {
    if (language == language_) return;
    language_ = language;
    // Written at once; the interface changes language at the next start.
    if (environment_.defaults) AppLanguages::setChosen(*environment_.defaults, language);
    refreshLanguage();
}

void SettingsSheet::refreshLanguage() {
    const AppLanguage atLaunch = languageAtLaunch();
    const bool pending = language_ != atLaunch;
    restart_->setVisible(pending);
    static_cast<LanguageButton*>(languageButton_)->setName(AppLanguages::name(language_));
    for (QAction* action : languageMenu_->actions())
        action->setChecked(action->data().toInt() == int(language_));
    if (pending)
        languageRow_->setDetail(q(ondrel::tr("Ondrel switches when it restarts")));
    else if (language_ == AppLanguage::automatic)
        languageRow_->setDetail(q(ondrel::tr("Follows your computer")));
    else
        languageRow_->setDetail(q(ondrel::tr("Whatever your computer is set to")));
    if (!tabPages_.empty()) fitHeight();
}

}  // namespace ondrel
