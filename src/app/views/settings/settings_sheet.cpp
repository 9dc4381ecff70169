#include "app/views/settings/settings_sheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/remote/remote_service.h"
#include "app/views/kit/buttons.h"
#include "app/views/settings/settings_controls.h"
#include "core/system/localized_text.h"
#include "platform/defaults/defaults.h"

namespace ondrel {

namespace {
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

SettingsSheet::SettingsSheet(AppModel& model, const Theme& theme, std::function<void()> onClose,
                             Tab tab, Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(model),
      theme_(theme),
      onClose_(std::move(onClose)),
      tab_(tab),
      environment_(std::move(environment)) {
    setObjectName(QStringLiteral("SettingsSheet"));
    setContentsMargins(CardShadow::room);
    setFixedWidth(cardWidth + CardShadow::room.left() + CardShadow::room.right());
    if (environment_.defaults) language_ = AppLanguages::chosen(*environment_.defaults);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 20, 24, 16);
    headerRow->setSpacing(12);
    std::vector<SegmentSwitch::Segment> segments;
    for (Tab t : allSettingsTabs) segments.push_back({title(t), {}, {}});
    tabs_ = new SegmentSwitch(
        theme, segments, {30, 15, 0}, [this](int index) { setTab(allSettingsTabs[size_t(index)]); },
        header);
    done_ =
        new GlassPill(q(ondrel::tr("Done")), theme.palette.ink.color(),
                      settingsInk(theme, 0.075, 0.09), settingsInk(theme, 0.10, 0.12), 30, header);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    tabs_->setAccessibleName(q(ondrel::tr("Settings")));
    headerRow->addWidget(tabs_);
    headerRow->addStretch(1);
    headerRow->addWidget(done_);
    column->addWidget(header);

    auto* content = new QWidget(this);
    auto* pages = new QVBoxLayout(content);
    pages->setContentsMargins(kPagePadding, 0, kPagePadding, kPagePadding);
    pages->setSpacing(0);
    tabPages_ = {makeGeneral(), makeAppearance(), makePhones(), makeAbout()};
    for (QWidget* page : tabPages_) {
        page->setParent(content);
        pages->addWidget(page);
    }
    column->addWidget(content);
    // The header stays at the card's top whatever height a tab leaves to spare.
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addStretch(1);

    followModel();
    setTab(tab);
}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::setTab(Tab tab) {
    tab_ = tab;
    for (size_t i = 0; i < tabPages_.size(); ++i)
        tabPages_[i]->setVisible(allSettingsTabs[i] == tab);
    tabs_->setSelected(int(tab));
    fitHeight();
}

void SettingsSheet::fitHeight() {
    // The card's height is the header's and the open tab's at the fixed width, plus the room
    // kept for the shadow. Counted here rather than asked of the card's layout, whose cached
    // heights can still hold the tab shown before.
    QWidget* page = tabPages_[size_t(tab_)];
    if (page->layout()) page->layout()->invalidate();
    const int pageWidth = cardWidth - 2 * kPagePadding;
    const int pageHeight =
        page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
    const int height = contentsMargins().top() + header_->sizeHint().height() +
                       std::max(pageHeight, page->minimumSizeHint().height()) + kPagePadding +
                       contentsMargins().bottom();
    setFixedHeight(height);
}

SettingRow* SettingsSheet::row(const QString& title) const {
    const QWidget* page = tabPages_[size_t(tab_)];
    // SettingRow has no meta-object of its own: rows carry a mark instead.
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->property(SettingRow::mark).toBool()) continue;
        auto* r = static_cast<SettingRow*>(widget);
        if (r->isVisibleTo(page) && r->titleLabel()->text() == title) return r;
    }
    return nullptr;
}

std::vector<QAbstractButton*> SettingsSheet::removeButtons() const {
    return removeButtons_;
}

void SettingsSheet::followModel() {
    auto general = [this] { refreshGeneral(); };
    subscriptions_.push_back(model_.showInMenuBar.observe(general));
    subscriptions_.push_back(model_.openAtLogin.observe(general));
    subscriptions_.push_back(model_.loginItemError.observe(general));
    subscriptions_.push_back(model_.playbackMode.observe(general));
    subscriptions_.push_back(model_.syncSlowSpeakers.observe(general));
    subscriptions_.push_back(model_.driverName.observe(general));
    subscriptions_.push_back(model_.appearance.observe([this] { refreshAppearance(); }));
    subscriptions_.push_back(model_.visualiserStyle.observe([this] { refreshAppearance(); }));
    if (environment_.remote) {
        subscriptions_.push_back(
            environment_.remote->pairedPhones.observe([this] { refreshPhones(); }));
        subscriptions_.push_back(
            environment_.remote->connectedIDs.observe([this] { refreshPhones(); }));
    }
}

void SettingsSheet::mousePressEvent(QMouseEvent* event) {
    if (card().contains(event->position().toPoint())) {
        event->accept();
    } else {
        event->ignore();
    }
}

void SettingsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = card();
    shadow_.paint(painter, bounds, corner, theme_);
    QPainterPath card;
    card.addRoundedRect(bounds, corner, corner);
    painter.fillPath(card, theme_.palette.menu.color());
    paintTopHighlight(painter, bounds, corner, theme_);
}

void SettingsSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onClose_) onClose_();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ondrel
