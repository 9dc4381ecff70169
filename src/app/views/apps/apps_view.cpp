#include "app/views/apps/apps_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/apps/add_app_layer.h"
#include "app/views/apps/app_strip.h"
#include "app/views/apps/apps_layout.h"
#include "app/views/apps/strip_motion.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/painted_text.h"
#include "app/views/kit/reading_start.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/rows/context_menu_host.h"
#include "core/engine/multi_output_engine.h"
#include "core/mixer/mixer_texts.h"
#include "core/settings/eq_preset.h"
#include "core/settings/settings.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "stagekit/stage_words.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const RGB kDeskInk{246, 246, 248};
constexpr int kBarHeight = 36;
constexpr int kCardHeight = 452;

// A symbol the icon set may lack under its own name.
const char* drawable(const std::string& symbol) {
    if (symbolCommands(symbol)) return nullptr;
    return symbol == "phone" ? "iphone" : "tag";
}

void paintNamedSymbol(QPainter& painter, const std::string& symbol, const QRectF& rect,
                      const QColor& color) {
    if (const char* other = drawable(symbol))
        paintSymbol(painter, other, rect, color);
    else
        paintSymbol(painter, symbol, rect, color);
}

// One chip of the group bar: an optional symbol and a name; the chosen one on a raised capsule.
class BarChip : public QAbstractButton {
  public:
    BarChip(const Theme* theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
        setCheckable(true);
        setFixedHeight(26);
        clickable(this, true);
    }
    // Keys while the chip has the focus (presses only, never their repeats); true: taken.
    std::function<bool(const QKeyEvent&)> onKey;
    std::function<void()> onFocus;
    void set(const std::optional<std::string>& symbol, const QString& name, bool on, bool muted) {
        symbol_ = symbol;
        setText(name);
        // Selecting or leaving a chip fades its colours; the first look is shown as it is.
        lit_.setTarget(on ? 1.0 : 0.0, placed_ ? kChipFade : 0.0);
        placed_ = true;
        muted_ = muted;
        setChecked(on);
        const double text =
            QFontMetricsF(Face::system(11.5, Face::Weight::medium)).horizontalAdvance(name);
        setFixedWidth(int(std::ceil(11 + (symbol ? 12 + 6 : 0) + text + 11)));
        update();
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        if (onFocus) onFocus();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (onKey && !event->isAutoRepeat() && onKey(*event)) {
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette& p = theme_->palette;
        const QRectF area = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const double lit = lit_.value();
        if (lit > 0) {
            painter.setPen(
                QPen(p.isPaper ? QColor(42, 32, 30, int(56 * lit)) : QColor(0, 0, 0, int(56 * lit)),
                     0.5));
            painter.setBrush(p.ink.color((p.isPaper ? 0.13 : 0.10) * lit));
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        const double off = p.isPaper ? 0.76 : 0.64;
        const QColor ink = muted_ ? p.fault.color() : p.ink.color(off + (1.0 - off) * lit);
        // Laid out in reading order and turned once for the layout's direction.
        double x = area.left() + 11;
        if (symbol_) {
            const QRectF box = readingRect(*this, QRectF(x, area.center().y() - 6, 12, 12));
            QColor symbolInk = ink;
            symbolInk.setAlphaF(symbolInk.alphaF() * 0.9f);
            paintNamedSymbol(painter, *symbol_, box.adjusted(1, 1, -1, -1), symbolInk);
            x += 18;
        }
        painter.setPen(ink);
        painter.setFont(Face::system(11.5, Face::Weight::medium));
        const QRectF text =
            readingRect(*this, QRectF(x, area.top(), area.right() - 11 - x, area.height()));
        painter.drawText(text, readingAlignment(*this, Qt::AlignVCenter | Qt::AlignLeft),
                         this->text());
    }

  private:
    const Theme* theme_;
    static constexpr double kChipFade = 0.18;
    std::optional<std::string> symbol_;
    Tween lit_{this, 0.0, kChipFade};  // 1 while selected
    bool placed_ = false;
    bool muted_ = false;
};

// The rename field in the bar: a selected chip's capsule around a bare text field.
class RenameField : public QLineEdit {
  public:
    RenameField(const Theme* theme, QWidget* parent) : QLineEdit(parent), theme_(theme) {
        setFrame(false);
        setFixedSize(130 + 2 * 11, 26);
        setTextMargins(11 - 2, 0, 11 - 2, 0);
        setFont(Face::system(11.5, Face::Weight::medium));
        setPlaceholderText(q(ondrel::tr("Name")));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, theme_->palette.ink.color());
        setPalette(palette);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const Palette& p = theme_->palette;
            const QRectF area = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
            painter.setPen(QPen(p.isPaper ? QColor(42, 32, 30, 56) : QColor(0, 0, 0, 56), 0.5));
            painter.setBrush(p.ink.color(p.isPaper ? 0.13 : 0.10));
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        }
        QLineEdit::paintEvent(event);
    }

  private:
    const Theme* theme_;
};

// The accent of a state card: the badge's symbol colour and its disc.
enum class CardTone { accent, fault, plain };

std::pair<QColor, QColor> toneColours(CardTone tone) {
    const Palette& desk = Desk::theme().palette;
    const bool paper = desk.isPaper;
    switch (tone) {
        case CardTone::accent:
            return {Desk::theme().accent().color(), Desk::theme().accent().color(0.16)};
        case CardTone::fault:
            return {desk.fault.color(), desk.fault.color(0.13)};
        case CardTone::plain:
            break;
    }
    return {desk.ink.color(paper ? 0.86 : 0.74), desk.ink.color(paper ? 0.075 : 0.09)};
}

// A card's rounded plate, in the desk's ink at 4.5 % / 5 %.
class CardPlate : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& desk = Desk::theme().palette;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(desk.ink.color(desk.isPaper ? 0.045 : 0.05));
        painter.drawRoundedRect(QRectF(rect()), 18, 18);
    }
};

// A card in the strip area: the badge on the leading side, then the title, the message, an
// optional aside and the buttons, all keeping to the leading side.
QWidget* makeNotice(QWidget* parent, int width, const char* symbol, CardTone tone,
                    const QString& title, const QString& body, const QString& aside,
                    const std::vector<std::pair<QString, std::function<void()>>>& buttons,
                    bool firstIsAccent) {
    const Palette& desk = Desk::theme().palette;
    const bool paper = desk.isPaper;
    auto* card = new CardPlate(parent);
    card->setFixedWidth(width);
    // Padding, badge and gap on the leading side; the texts wrap in the rest.
    const int textWidth = std::max(width - 16 - 16 - 32 - 14, 40);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->setAlignment(Qt::AlignTop);
    const auto [ink, soft] = toneColours(tone);
    auto* badge = new QLabel(card);
    QPixmap icon(32 * 2, 32 * 2);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(soft);
        painter.drawEllipse(QRectF(0, 0, 32, 32));
        paintSymbol(painter, symbol, QRectF(9.5, 9.5, 13, 13), ink);
    }
    badge->setPixmap(icon);
    badge->setFixedSize(32, 32);
    hideFromAccessibility(badge);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto label = [card, textWidth](const QString& text, QFont font, QColor colour) {
        auto* l = new QLabel(text, card);
        l->setFont(font);
        l->setTextFormat(Qt::PlainText);
        // A long translation wraps and the card grows: never cut off.
        l->setWordWrap(true);
        l->setMinimumHeight(l->heightForWidth(textWidth));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
        return l;
    };
    if (!title.isEmpty()) {
        QFont titleFont = Face::system(14.5, Face::Weight::medium);
        titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.15);
        column->addWidget(label(title, titleFont, desk.ink.color()));
    }
    column->addWidget(label(body, Face::system(12.5, Face::Weight::regular),
                            desk.ink.color(paper ? 0.86 : 0.74)));
    if (!aside.isEmpty()) {
        column->addWidget(label(aside, Face::system(11.5, Face::Weight::regular),
                                desk.ink.color(paper ? 0.76 : 0.64)));
    }
    if (!buttons.empty()) {
        auto* buttonRow = new QHBoxLayout;
        buttonRow->setContentsMargins(0, 6, 0, 0);
        buttonRow->setSpacing(8);
        bool first = true;
        for (const auto& [text, action] : buttons) {
            const bool accent = first && firstIsAccent;
            auto* pill = new GlassPill(text, accent ? QColor(Qt::black) : kDeskInk.color(),
                                       accent ? RGB{120, 204, 180}.color() : kDeskInk.color(0.09),
                                       std::nullopt, 30, card);
            pill->setAccessibleName(text);
            QObject::connect(pill, &QAbstractButton::clicked, card, action);
            buttonRow->addWidget(pill, 0, Qt::AlignVCenter);
            first = false;
        }
        buttonRow->addStretch(1);
        column->addLayout(buttonRow);
    }
    row->addLayout(column, 1);
    return card;
}

// The put-off permission card: a 34 px capsule with a lock, one line and "Allow".
class PermissionPill : public QWidget {
  public:
    PermissionPill(QWidget* parent, std::function<void()> allow) : QWidget(parent) {
        const Palette& desk = Desk::theme().palette;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(5);
        auto* lock = new QLabel(this);
        QPixmap icon(11 * 2, 11 * 2);
        icon.setDevicePixelRatio(2);
        icon.fill(Qt::transparent);
        {
            QPainter painter(&icon);
            painter.setRenderHint(QPainter::Antialiasing);
            paintSymbol(painter, "lock.fill", QRectF(0, 0, 11, 11), desk.ink.color(0.64));
        }
        lock->setPixmap(icon);
        hideFromAccessibility(lock);
        row->addWidget(lock, 0, Qt::AlignVCenter);
        auto* line = new QLabel(q(ondrel::tr("App volumes need your permission.")), this);
        line->setTextFormat(Qt::PlainText);
        line->setFont(Face::system(12.5, Face::Weight::regular));
        QPalette p = line->palette();
        p.setColor(QPalette::WindowText, desk.ink.color(0.74));
        line->setPalette(p);
        row->addWidget(line, 0, Qt::AlignVCenter);
        auto* button = new QPushButton(q(ondrel::tr("Allow")), this);
        button->setFlat(true);
        button->setFont(Face::system(12.5, Face::Weight::medium));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: "
                                             "transparent; padding: 0; color: %1; }")
                                  .arg(desk.accentInk.color().name()));
        button->setAccessibleName(button->text());
        clickable(button, true);
        QObject::connect(button, &QPushButton::clicked, this, std::move(allow));
        row->addWidget(button, 0, Qt::AlignVCenter);
        setFixedHeight(34);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Desk::theme().palette.ink.color(0.09));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

}  // namespace

std::string AppsView::symbol(const MixerGroup& group) {
    return AppsLayout::symbol(group);
}

AppsView::AppsView(AppModel& model, const Theme& theme, OpenGroupSheet openGroupSheet,
                   QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), openGroupSheet_(std::move(openGroupSheet)) {
    installKitAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);

    bar_ = new QWidget(this);
    bar_->setFixedHeight(kBarHeight);
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(4, 0, 4, 0);
    barRow->setSpacing(8);
    // The chips scroll sideways once they outgrow the bar; the last ones fade out over the bar's
    // trailing 22 px, and an empty 18 px after the last chip lets it scroll clear of the fade.
    chipScroll_ = new QScrollArea(bar_);
    chipScroll_->setFrameShape(QFrame::NoFrame);
    chipScroll_->setWidgetResizable(true);
    chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setFixedHeight(26);
    chipScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipScroll_->viewport()->setAutoFillBackground(false);
    chipScroll_->viewport()->installEventFilter(this);
    chipRow_ = new QWidget;
    chips_ = new QHBoxLayout(chipRow_);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(2);
    allChip_ = new BarChip(&theme_, chipRow_);
    allChip_->setToolTip(q(ondrel::tr("Every app")));
    connect(allChip_, &QAbstractButton::clicked, this, [this] { select(std::nullopt); });
    static_cast<BarChip*>(allChip_)->onFocus = [this] { revealChip(allChip_); };
    chips_->addWidget(allChip_);
    chips_->addSpacing(2 + 18);
    chips_->addStretch(1);
    chipScroll_->setWidget(chipRow_);
    chipRow_->setAutoFillBackground(false);
    chipScroll_->installEventFilter(this);
    barRow->addWidget(chipScroll_, 1);
    newGroup_ = new CircleIconButton(
        28, theme.palette.ink.color(theme.palette.isPaper ? 0.06 : 0.07),
        theme.palette.ink.color(theme.palette.isPaper ? 0.10 : 0.12), q(ondrel::tr("New group")),
        [this](QPainter& painter, const QRectF& r) {
            paintSymbol(painter, "plus", r.adjusted(8.5, 8.5, -8.5, -8.5),
                        theme_.palette.ink.color(theme_.palette.isPaper ? 0.86 : 0.74));
        },
        bar_);
    newGroup_->setAccessibleName(q(ondrel::tr("New group")));
    connect(newGroup_, &QAbstractButton::clicked, this, [this] {
        if (openGroupSheet_) openGroupSheet_(GroupSheetRequest::makeNew());
    });
    newGroup_->setVisible(bool(openGroupSheet_));
    barRow->addWidget(newGroup_);
    column->addWidget(bar_);

    card_ = new DeskCard(kCardHeight, true, this);
    setMinimumHeight(kBarHeight + 10 + 200 + 54);
    auto* inside = new QHBoxLayout(card_->content());
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    scroll_ = new QScrollArea(card_->content());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Hidden behind a state card, the strips keep their room: the master strip stays at the
    // trailing end and the card stands in the strips' place.
    QSizePolicy keepRoom = scroll_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    scroll_->setSizePolicy(keepRoom);
    row_ = new QWidget;
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    addSlot_ =
        new DeskAddSlot(q(ondrel::tr("Add\nan app")), q(ondrel::tr("Add an app")), "plus", row_);
    addSlot_->setAccessibleName(q(ondrel::tr("Add an app")));
    connect(addSlot_, &QAbstractButton::clicked, this, [this] { setAddingApp(!addingApp_); });
    rowLayout_->addWidget(addSlot_);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    row_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    inside->addWidget(scroll_, 1);
    rowFade_ = new SurfaceFade(0.88, 0.25, card_->content());
    rowFade_->hide();
    scroll_->installEventFilter(this);

    DeskMasterStrip::Options options;
    options.openEQ = [this] { model_.setEqTarget(EQTarget::masterEQ()); };
    options.faderHelp = q(ondrel::tr("Every output, on top of this computer’s volume"));
    options.level = [this](double at) {
        double loudest = 0;
        for (int slot = 0; slot < int(model_.rows().size()); ++slot)
            loudest = std::max(loudest, model_.level(slot, at));
        return loudest;
    };
    options.change = [this](double v) {
        model_.setMasterVolume(v);
        model_.settings().setMasterVolume(v);
        model_.engine().setMasterVolume(v);
    };
    master_ = new DeskMasterStrip(std::move(options), card_->content());
    preset_ = new QLabel;
    preset_->setFont(Face::system(11, Face::Weight::medium));
    preset_->setAlignment(Qt::AlignCenter);
    QPalette presetPalette = preset_->palette();
    presetPalette.setColor(QPalette::WindowText, kDeskInk.color(0.55));
    preset_->setPalette(presetPalette);
    preset_->setContentsMargins(0, 6, 0, 0);
    master_->setMiddle(preset_);
    inside->addWidget(master_);
    column->addWidget(card_);
    column->addStretch(1);

    addLayer_ = new AddAppLayer(
        model_, theme_, [this] { setAddingApp(false); },
        [this](const std::string& id) {
            model_.rememberApp(id);
            selection_.reset();
            setAddingApp(false);
            refresh();
        },
        this);
    addLayer_->hide();
    readingStart_.setSingleShot(true);
    readingStart_.setInterval(60);
    connect(&readingStart_, &QTimer::timeout, this, [this] { bringRowToReadingStart(); });
}

void AppsView::bringRowToReadingStart() {
    scrollToReadingStart(scroll_, readingFirst_ ? strip(*readingFirst_) : nullptr);
}

AppsView::~AppsView() {
    FrameClock::shared().unsubscribe(this);
}

void AppsView::finishRow() {
    // Whatever was on its way is where it was going.
    FrameClock::shared().unsubscribe(this);
    for (AppStrip* s : leaving_) delete s;
    leaving_.clear();
    for (auto& [strip, move] : moving_) strip->setGraphicsEffect(nullptr);
    moving_.clear();
    shownWidth_.reset(shownWidth_.target());
    for (AppStrip* s : strips_) {
        s->setWidth(shownWidth_.value());
        s->tile()->settle();
    }
    stripsPlaced_ = false;
    readingPlaced_ = false;
    // A wait cut short still brings the row to its first strip.
    if (readingStart_.isActive()) {
        readingStart_.stop();
        bringRowToReadingStart();
    }
}

void AppsView::setTheme(const Theme& theme) {
    theme_ = theme;
    update();
    allChip_->update();
    for (QAbstractButton* chip : groupChips_) chip->update();
    if (renameField_) {
        QPalette palette = renameField_->palette();
        palette.setColor(QPalette::Text, theme_.palette.ink.color());
        renameField_->setPalette(palette);
    }
    addLayer_->setTheme(theme_);
}

AppStrip* AppsView::strip(const std::string& id) const {
    for (AppStrip* s : strips_) {
        if (s->id() == id) return s;
    }
    return nullptr;
}

QAbstractButton* AppsView::groupChip(const std::string& groupID) const {
    for (size_t i = 0; i < groupChips_.size() && i < groupIDs_.size(); ++i) {
        if (groupIDs_[i] == groupID) return groupChips_[i];
    }
    return nullptr;
}

QAbstractButton* AppsView::noticeButton(const QString& title) const {
    if (!notice_) return nullptr;
    for (auto* button : notice_->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == title) return button;
    }
    return nullptr;
}

void AppsView::select(std::optional<std::string> groupID) {
    selection_ = std::move(groupID);
    refresh();
}

std::optional<MixerGroup> AppsView::selectedGroup() const {
    if (!selection_) return std::nullopt;
    return model_.mixer().group(*selection_);
}

void AppsView::watch() {
    if (!subscriptions_.empty()) return;
    auto follow = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] {
            if (refreshQueued_) return;
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                refreshQueued_ = false;
                if (isVisible()) refresh();
            });
        }));
    };
    follow(model_.mixer);
    follow(model_.appSources);
    follow(model_.soloedApp);
    follow(model_.mixerUnavailable);
    follow(model_.mixerPermission);
    follow(model_.mixerStopped);
    follow(model_.mixerSilent);
    follow(model_.masterVolume);
    follow(model_.masterEQ);
    follow(model_.isRunning);
}

void AppsView::showEvent(QShowEvent* event) {
    watch();
    refresh();
    QWidget::showEvent(event);
}

void AppsView::hideEvent(QHideEvent* event) {
    subscriptions_.clear();
    finishRow();
    refreshQueued_ = false;
    // The tab's own state does not outlive it: leaving the Apps tab goes back to all apps, and an
    // open list, rename or confirmation, or a put-off permission card, is dropped.
    selection_.reset();
    permissionDeferred_ = false;
    setAddingApp(false);
    addLayer_->finish();
    if (renaming_) {
        renaming_.reset();
        closeRename();
    }
    if (removing_) {
        removing_.reset();
        refreshRemoval();
    }
    QWidget::hideEvent(event);
}

void AppsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    addLayer_->setGeometry(rect());
    // The card is 452 px high where the window has the room, and gives way where it has not.
    // (The card keeps 54 px around itself for its shadow.)
    card_->setFixedHeight(std::clamp(height() - kBarHeight - 10, 200 + 54, kCardHeight + 54));
    if (notice_ && notice_->parentWidget() == card_->content()) refreshNotice();
    if (isVisible()) refreshStrips();
}

void AppsView::refreshSoon() {
    // The card whose button asked goes with the next refresh: not while its click runs.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void AppsView::refresh() {
    // A selected group that went away: back to every app.
    std::vector<std::string> ids;
    for (const MixerGroup& group : model_.mixer().groups) ids.push_back(group.id);
    if (ids != groupIDs_ && selection_ &&
        std::find(ids.begin(), ids.end(), *selection_) == ids.end()) {
        selection_.reset();
    }
    block_ = MixerParts::currentBlock(model_);
    refreshBar();
    refreshNotice();
    refreshStrips();
    refreshMaster();
    if (addingApp_) addLayer_->setApps(installed_ ? std::optional(appPool()) : std::nullopt);
}

void AppsView::refreshBar() {
    const std::vector<MixerGroup>& groups = model_.mixer().groups;
    std::vector<std::string> ids;
    for (const MixerGroup& group : groups) ids.push_back(group.id);
    if (ids != groupIDs_) {
        for (QAbstractButton* chip : groupChips_) delete chip;
        groupChips_.clear();
        for (size_t i = 0; i < groups.size(); ++i) {
            auto* chip = new BarChip(&theme_, chipRow_);
            const std::string id = groups[i].id;
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->onFocus = [this, chip] { revealChip(chip); };
            connect(chip, &QAbstractButton::clicked, this, [this, id] { select(id); });
            chip->onKey = [this, id](const QKeyEvent& key) { return chipKey(key, id); };
            ContextMenuHost::Options menu;
            menu.makeMenu = [this, id](QWidget* parent) { return groupMenu(id, parent); };
            new ContextMenuHost(chip, std::move(menu));
            chips_->insertWidget(int(i) + 1, chip);
            groupChips_.push_back(chip);
        }
        groupIDs_ = ids;
    }
    static_cast<BarChip*>(allChip_)->set(std::nullopt, q(ondrel::tr("All")), !selection_, false);
    allChip_->setAccessibleName(
        q(trFormat("All apps, %lld playing", {std::to_string(model_.playingApps().size())})));
    for (size_t i = 0; i < groups.size(); ++i) {
        const MixerGroup& group = groups[i];
        auto* chip = static_cast<BarChip*>(groupChips_[i]);
        chip->set(group.muted ? std::string("speaker.slash") : symbol(group),
                  q(MixerTexts::groupName(group)), selection_ == group.id, group.muted);
        const MixerCount count(AppsLayout::memberIDs(model_, group), model_.mixerUnavailable());
        std::vector<std::string> parts{
            trFormat("Show %@'s apps", {isolated(MixerTexts::groupName(group))})};
        if (group.muted)
            parts.push_back(ondrel::tr("muted"));
        else if (group.level < 1.0)
            parts.push_back(trFormat("at %@", {AppModel::percent(group.level)}));
        if (count.adjustable < count.total) parts.push_back(count.line());
        parts.push_back(ondrel::tr("right-click for more"));
        std::string help = parts[0];
        for (size_t k = 1; k < parts.size(); ++k) help += " · " + parts[k];
        chip->setToolTip(q(help));
        chip->setAccessibleName(q(MixerParts::groupAccessibilityLabel(group, count)));
        chip->setAccessibleDescription(
            group.isCustom() ? q(ondrel::tr("Shows its apps. Return again renames it."))
                             : q(ondrel::tr("Shows its apps")));
    }
    refreshRename();
    refreshRemoval();
    refreshChipFade();
}

void AppsView::refreshNotice() {
    delete notice_;
    notice_ = nullptr;
    delete emptyNote_;
    emptyNote_ = nullptr;
    if (!block_) {
        if (const std::optional<MixerGroup> group = selectedGroup();
            group && AppsLayout::shownApps(model_, group).ids.empty()) {
            emptyNote_ = new QWidget(row_);
            auto* column = new QVBoxLayout(emptyNote_);
            column->setContentsMargins(20, 0, 20, 0);
            column->setSpacing(12);
            column->setAlignment(Qt::AlignCenter);
            auto* text = new QLabel(q(ondrel::tr("This group has no apps yet.")), emptyNote_);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignCenter);
            text->setFont(Face::system(13));
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, kDeskInk.color(0.6));
            text->setPalette(palette);
            column->addWidget(text);
            auto* edit = new GlassPill(q(ondrel::tr("Edit members")), kDeskInk.color(0.9),
                                       kDeskInk.color(0.1), kDeskInk.color(0.14), 28, emptyNote_);
            edit->setFont(Face::system(12, Face::Weight::medium));
            edit->setTitle(edit->text());
            edit->setAccessibleName(edit->text());
            const std::string id = group->id;
            connect(edit, &QAbstractButton::clicked, this, [this, id] {
                if (openGroupSheet_) openGroupSheet_(GroupSheetRequest::edit(id));
            });
            column->addWidget(edit, 0, Qt::AlignHCenter);
            emptyNote_->setFixedWidth(240 + 40);
            rowLayout_->insertWidget(rowLayout_->indexOf(addSlot_), emptyNote_);
        }
    }
    const bool nothingPlaying =
        !block_ && !selection_ && model_.playingApps().empty() &&
        std::all_of(model_.rememberedApps().begin(), model_.rememberedApps().end(),
                    [](const std::string& id) { return id == MixerSource::airplay; });
    std::vector<std::pair<QString, std::function<void()>>> buttons;
    if (!block_) {
        if (nothingPlaying) {
            // A 340 px card with 20 px of room on either side, as tall as its text needs.
            notice_ = new QWidget(row_);
            auto* around = new QVBoxLayout(notice_);
            around->setContentsMargins(20, 0, 20, 0);
            QWidget* card = makeNotice(
                notice_, 340, "speaker.wave.2", CardTone::plain,
                q(ondrel::tr("Nothing is playing")),
                q(ondrel::tr("Apps appear here the moment they make a sound. Your saved levels "
                             "still apply when they do.")),
                {}, {}, false);
            around->addStretch(1);
            around->addWidget(card);
            around->addStretch(1);
            notice_->setFixedWidth(340 + 40);
            rowLayout_->insertWidget(rowLayout_->indexOf(addSlot_), notice_);
        }
        return;
    }
    QString title, body, aside;
    const char* symbol = "exclamationmark.triangle";
    CardTone tone = CardTone::fault;
    bool accent = false;
    switch (*block_) {
        case MixerBlock::unsupported:
            return;
        case MixerBlock::needsPermission:
            if (permissionDeferred_) {
                auto* pill = new PermissionPill(card_->content(), [this] {
                    permissionDeferred_ = false;
                    refreshSoon();
                });
                notice_ = pill;
                const int width = pill->sizeHint().width();
                notice_->setGeometry((card_->content()->width() - width) / 2,
                                     card_->content()->height() - 18 - 34, width, 34);
                notice_->show();
                return;
            }
            symbol = "lock.fill";
            tone = CardTone::accent;
            accent = true;
            title = q(ondrel::tr("Let Ondrel set app volumes"));
            body =
                q(ondrel::tr("Ondrel uses this only to turn each app up or down while it plays."));
            buttons.push_back(
                {q(ondrel::tr("Continue")), [this] { model_.requestMixerPermission(); }});
            buttons.push_back({q(ondrel::tr("Not now")), [this] {
                                   permissionDeferred_ = true;
                                   refreshSoon();
                               }});
            break;
        case MixerBlock::denied:
            symbol = "lock.fill";
            title = q(ondrel::tr("App volumes are off"));
            body =
                q(ondrel::tr("Ondrel isn't allowed to hear app audio, so it can't change it. "
                             "Every app plays at its normal level, and Outputs works as before."));
            break;
        case MixerBlock::stopped:
            title = q(ondrel::tr("App volumes stopped"));
            body = q(ondrel::tr(
                "The sound server stopped answering Ondrel's mixer. Every app goes back to its "
                "normal level as soon as the sound server answers again, and Outputs works as "
                "before."));
            buttons.push_back({q(ondrel::tr("Try again")), [this] { model_.restartMixer(); }});
            break;
        case MixerBlock::silent:
            title = q(ondrel::tr("App volumes stopped"));
            body = q(ondrel::tr(
                "Ondrel couldn't hear the apps it was set to change, so it let them go: every app "
                "plays at its normal level. This is how this computer behaves until a new "
                "permission takes effect."));
            aside =
                q(ondrel::tr("If you just allowed Ondrel, quit and reopen it, then try again."));
            buttons.push_back({q(ondrel::tr("Try again")), [this] { model_.restartMixer(); }});
            break;
    }
    const int room = card_->content()->width() - master_->width();
    const int width = std::max(std::min(440, room - 48), 200);
    notice_ =
        makeNotice(card_->content(), width, symbol, tone, title, body, aside, buttons, accent);
    const int height =
        std::min(notice_->layout()->totalMinimumSize().height(), card_->content()->height());
    notice_->setGeometry((room - width) / 2, (card_->content()->height() - height) / 2, width,
                         height);
    notice_->show();
    notice_->raise();
}

void AppsView::refreshStrips() {
    const bool blocked = block_.has_value();
    const bool inert = block_ == MixerBlock::needsPermission;
    scroll_->setVisible(!blocked || inert);
    scroll_->setEnabled(!inert);
    const AppsLayout::Shown shown = AppsLayout::shownApps(model_, selectedGroup());
    const double room = scroll_->viewport()->width();
    const int count = int(shown.ids.size());
    stripWidth_ = AppsLayout::stripWidth(room, count);
    // Changes of the row move with its spring once it is on screen; the first look is as it is.
    const bool animate = stripsPlaced_ && isVisible() && Motion::animationsOn();
    stripsPlaced_ = isVisible();
    if (animate && !kitValues().reduceMotion) {
        shownWidth_.setTarget(stripWidth_);
    } else {
        shownWidth_.reset(stripWidth_);
    }
    if (shown.ids != shownIDs_) placeStrips(shown.ids, animate);
    // Right to left, the row is brought to its first strip (at the reading start, on the right)
    // when the tab comes on screen and whenever another app comes first.
    const std::optional<std::string> first =
        shown.ids.empty() ? std::nullopt : std::optional(shown.ids.front());
    if (isVisible() && (!readingPlaced_ || first != readingFirst_)) {
        readingPlaced_ = true;
        readingFirst_ = first;
        // Once the row has laid out its strips.
        if (first && StageWords::rightToLeft()) readingStart_.start();
    }
    for (AppStrip* s : strips_) {
        s->refresh(shownWidth_.value(), shown.playing.contains(s->id()));
        if (!moving_.contains(s)) s->setGraphicsEffect(nullptr);
    }
    const bool addSlot = !inert && (!installed_ || !appPool().empty());
    addSlot_->setVisible(addSlot);
    addSlot_->setActive(addingApp_);
    row_->setEnabled(!inert);
    if (inert) {
        for (AppStrip* s : strips_) s->column()->setOpacity(0.35);
    }
    // A row that fits neither scrolls nor fades; one that does not fades out its last strips
    // toward the trailing edge.
    fits_ = AppsLayout::fits(room, count, addSlot);
    if (fits_) scroll_->horizontalScrollBar()->setValue(0);
    scroll_->horizontalScrollBar()->setEnabled(!fits_);
    placeRowFade();
    if (animate) animateRow();
}

// The strips of `ids` in order: a strip stays with its app (and slides to its new place), a new
// app's strip comes in and the strip of an app no longer shown goes out.
void AppsView::placeStrips(const std::vector<std::string>& ids, bool animate) {
    const bool reduced = kitValues().reduceMotion;
    const bool rtl = row_->isRightToLeft();
    // Where each strip stands now along the reading direction, to slide from.
    std::map<std::string, double> before;
    for (AppStrip* s : strips_) {
        const double x = rtl ? row_->width() - s->geometry().right() - 1 : s->x();
        const auto found = moving_.find(s);
        before[s->id()] = x + (found != moving_.end() ? found->second.slide.value() : 0);
    }
    std::map<std::string, AppStrip*> kept;
    for (AppStrip* s : strips_) {
        if (std::find(ids.begin(), ids.end(), s->id()) != ids.end())
            kept[s->id()] = s;
        else
            leave(s, animate);
    }
    strips_.clear();
    for (auto& [id, s] : kept) rowLayout_->removeWidget(s);
    const double width = shownWidth_.value();
    for (size_t i = 0; i < ids.size(); ++i) {
        AppStrip* s = nullptr;
        if (const auto found = kept.find(ids[i]); found != kept.end()) {
            s = found->second;
            s->setIndex(int(i));
            const double slide = before[ids[i]] - double(i) * width;
            if (animate && !reduced && std::abs(slide) >= 0.5) {
                Move& move = moving_[s];
                if (move.presence.target() == 0 && move.presence.value() == 0)
                    move.presence.reset(1);
                move.slide.reset(rtl ? -slide : slide);
                move.slide.setTarget(0);
            }
        } else {
            s = new AppStrip(model_, ids[i], int(i), row_);
            if (animate) {
                Move& move = moving_[s];
                move.presence.reset(0);
                move.presence.setTarget(1);
            }
        }
        rowLayout_->insertWidget(int(i), s);
        s->show();
        strips_.push_back(s);
    }
    shownIDs_ = ids;
}

void AppsView::leave(AppStrip* strip, bool animate) {
    moving_.erase(strip);
    if (!animate) {
        delete strip;
        return;
    }
    // It stays where it stood, out of the row's layout and out of reach, until it has gone.
    rowLayout_->removeWidget(strip);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* inside : strip->findChildren<QWidget*>())
        inside->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setFocusPolicy(Qt::NoFocus);
    if (strip->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
    strip->lower();
    Move& move = moving_[strip];
    move.presence.reset(1);
    move.presence.setTarget(0);
    leaving_.push_back(strip);
}

void AppsView::animateRow() {
    FrameClock& clock = FrameClock::shared();
    const bool reduced = kitValues().reduceMotion;
    for (auto& [strip, move] : moving_) {
        if (strip->graphicsEffect() == nullptr) strip->setGraphicsEffect(new StripMotion);
        static_cast<StripMotion*>(strip->graphicsEffect())
            ->set(move.presence.value(), move.slide.value(), reduced);
    }
    if (clock.subscribed(this)) return;
    lastFrame_ = clock.now();
    clock.subscribe(this, [this](double now) {
        const double seconds = std::clamp(now - lastFrame_, 0.0, 0.1);
        lastFrame_ = now;
        stepRow(seconds);
    });
}

void AppsView::stepRow(double seconds) {
    const bool reduced = kitValues().reduceMotion;
    if (!shownWidth_.settled()) {
        shownWidth_.step(seconds);
        if (shownWidth_.settled()) shownWidth_.reset(shownWidth_.target());
        for (AppStrip* s : strips_) s->setWidth(shownWidth_.value());
    }
    for (auto it = moving_.begin(); it != moving_.end();) {
        AppStrip* strip = it->first;
        Move& move = it->second;
        move.presence.step(seconds);
        move.slide.step(seconds);
        const bool done = move.presence.settled() && move.slide.settled();
        if (!done) {
            if (auto* motion = dynamic_cast<StripMotion*>(strip->graphicsEffect()))
                motion->set(move.presence.value(), move.slide.value(), reduced);
            ++it;
            continue;
        }
        it = moving_.erase(it);
        if (const auto gone = std::find(leaving_.begin(), leaving_.end(), strip);
            gone != leaving_.end()) {
            leaving_.erase(gone);
            delete strip;
        } else {
            strip->setGraphicsEffect(nullptr);
        }
    }
    if (moving_.empty() && shownWidth_.settled()) FrameClock::shared().unsubscribe(this);
}

void AppsView::refreshMaster() {
    const EQSettings& eq = model_.masterEQ();
    const bool eqOn = eq.enabled && !eq.isFlat();
    master_->setEqOn(eqOn);
    master_->eqKey()->setToolTip(eqOn ? q(ondrel::tr("Master equaliser · on"))
                                      : q(ondrel::tr("Master equaliser")));
    master_->setValue(model_.masterVolume());
    master_->setRunning(model_.isRunning());
    std::string preset;
    if (!eq.enabled) {
        preset = ondrel::tr("OFF");
    } else {
        preset = ondrel::tr("Custom");
        const std::optional<std::string> matched = model_.matchedEQPreset(EQTarget::masterEQ());
        for (const EQPreset& p : EQPreset::all()) {
            if (matched && p.id == *matched) preset = p.name;
        }
        preset = QString::fromStdString(preset).toUpper().toStdString();
    }
    preset_->setText(q(preset));
    preset_->setAccessibleName(q(trFormat(
        "Master equaliser, %@", {QString::fromStdString(preset).toLower().toStdString()})));
}

void AppsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = QRectF(bar_->geometry());
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.palette.ink.color(theme_.palette.isPaper ? 0.045 : 0.05));
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
}

QMenu* AppsView::groupMenu(const std::string& groupID, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::optional<MixerGroup> group = model_.mixer().group(groupID);
    if (!group) return menu;
    const std::string id = group->id;
    QObject::connect(
        menu->addAction(group->muted ? q(ondrel::tr("Unmute group")) : q(ondrel::tr("Mute group"))),
        &QAction::triggered, this, [this, id] { model_.toggleGroupMute(id); });
    QObject::connect(menu->addAction(q(ondrel::tr("Edit members…"))), &QAction::triggered, this,
                     [this, id] {
                         if (openGroupSheet_) openGroupSheet_(GroupSheetRequest::edit(id));
                     });
    if (group->isCustom()) {
        QObject::connect(menu->addAction(q(ondrel::tr("Rename"))), &QAction::triggered, this,
                         [this, id] { startRename(id); });
    }
    menu->addSeparator();
    if (group->isCustom()) {
        QObject::connect(menu->addAction(q(ondrel::tr("Remove…"))), &QAction::triggered, this,
                         [this, id] { askToRemove(id); });
    } else {
        QAction* reset = menu->addAction(q(ondrel::tr("Reset to automatic")));
        // Offered only once the user has corrected the rule.
        reset->setEnabled(!group->added.empty() || !group->removed.empty());
        QObject::connect(reset, &QAction::triggered, this, [this, id] { model_.resetGroup(id); });
    }
    return menu;
}

bool AppsView::chipKey(const QKeyEvent& key, const std::string& groupID) {
    const std::optional<MixerGroup> group = model_.mixer().group(groupID);
    if (!group) return false;
    const Qt::KeyboardModifiers held = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                          Qt::ShiftModifier | Qt::MetaModifier);
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && held == Qt::NoModifier) {
        if (selection_ == groupID && group->isCustom())
            startRename(groupID);
        else
            select(groupID);
        return true;
    }
    if (key.key() == Qt::Key_Backspace && (held & Qt::ControlModifier) && group->isCustom()) {
        askToRemove(groupID);
        return true;
    }
    return false;
}

void AppsView::startRename(const std::string& groupID) {
    const std::optional<MixerGroup> group = model_.mixer().group(groupID);
    if (!group || !group->isCustom()) return;
    if (renaming_) {
        renaming_.reset();
        closeRename();
    }
    renaming_ = groupID;
    refreshRename();
    if (renameField_) {
        renameField_->setText(q(group->name));
        renameField_->selectAll();
    }
    // Once the field is laid out.
    QTimer::singleShot(0, this, [this] {
        if (renameField_ && renameField_->isVisible()) renameField_->setFocus(Qt::OtherFocusReason);
    });
}

void AppsView::commitRename(const std::string& groupID) {
    if (renaming_ != groupID || !renameField_) return;
    const std::string draft = renameField_->text().toStdString();
    renaming_.reset();
    closeRename();
    // The model trims the name and keeps the old one for a blank draft.
    model_.renameGroup(groupID, draft);
}

void AppsView::closeRename() {
    if (renameField_) {
        renameField_->removeEventFilter(this);
        renameField_->hide();
        renameField_->deleteLater();
        renameField_ = nullptr;
    }
    for (QAbstractButton* chip : groupChips_) chip->show();
}

void AppsView::refreshRename() {
    QAbstractButton* chip = renaming_ ? groupChip(*renaming_) : nullptr;
    if (!chip) {
        // Nothing to rename (any more): no field; the id stays until a commit or Escape.
        if (renameField_) closeRename();
        return;
    }
    if (!renameField_) {
        renameField_ = new RenameField(&theme_, chipRow_);
        const std::string id = *renaming_;
        renameField_->setAccessibleName(
            q(trFormat("Name of %@", {model_.mixer().group(id)->name})));
        connect(renameField_, &QLineEdit::returnPressed, this, [this, id] { commitRename(id); });
        renameField_->installEventFilter(this);
    }
    for (QAbstractButton* other : groupChips_) other->setVisible(other != chip);
    chips_->removeWidget(renameField_);
    chips_->insertWidget(chips_->indexOf(chip), renameField_);
    renameField_->show();
}

void AppsView::placeRowFade() {
    const bool shown = !fits_ && scroll_->isVisible();
    if (shown) {
        rowFade_->place(scroll_->geometry(), isRightToLeft());
        rowFade_->raise();
        if (notice_ && notice_->parentWidget() == card_->content()) notice_->raise();
    }
    rowFade_->setVisible(shown);
}

// The chips fade out over the bar's trailing 22 px; while they all stand clear of that stretch
// there is nothing to fade, and the row is drawn straight.
void AppsView::refreshChipFade() {
    const bool over = chipRow_->sizeHint().width() - 18 > chipScroll_->viewport()->width() - 22;
    if (over && chipScroll_->graphicsEffect() == nullptr)
        chipScroll_->setGraphicsEffect(new EdgeFade(chipScroll_, 22, 0, 0));
    else if (!over && chipScroll_->graphicsEffect() != nullptr)
        chipScroll_->setGraphicsEffect(nullptr);
}

void AppsView::revealChip(QWidget* chip) {
    // Clear of the trailing fade.
    chipScroll_->ensureWidgetVisible(chip, 22 + 2, 0);
}

bool AppsView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == scroll_ || watched == chipScroll_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
         event->type() == QEvent::LayoutDirectionChange)) {
        if (watched == scroll_)
            placeRowFade();
        else
            refreshChipFade();
    }
    if (watched == chipScroll_->viewport() && event->type() == QEvent::Wheel) {
        // The chip row scrolls only sideways: an up-and-down wheel moves it too.
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* along = chipScroll_->horizontalScrollBar();
        if (along->maximum() <= 0) return false;
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        auto major = [](QPoint p) { return std::abs(p.x()) > std::abs(p.y()) ? p.x() : p.y(); };
        const int by = !pixels.isNull() ? major(pixels) : major(angle) * 40 / 120;
        along->setValue(along->value() - by);
        return true;
    }
    if (watched == renameField_ && renameField_) {
        if (event->type() == QEvent::FocusIn) revealChip(renameField_);
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            renaming_.reset();
            closeRename();
            return true;
        }
        if (event->type() == QEvent::FocusOut && renaming_) {
            const std::string id = *renaming_;
            QTimer::singleShot(0, this, [this, id] { commitRename(id); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppsView::askToRemove(const std::string& groupID) {
    const std::optional<MixerGroup> group = model_.mixer().group(groupID);
    if (!group || !group->isCustom()) return;
    removing_ = groupID;
    refreshRemoval();
}

void AppsView::refreshRemoval() {
    const std::optional<MixerGroup> group =
        removing_ ? model_.mixer().group(*removing_) : std::nullopt;
    if (!group) {
        // Nothing to confirm, or the group went meanwhile: no alert (the id stays).
        if (removalAlert_) {
            QMessageBox* alert = removalAlert_;
            removalAlert_ = nullptr;
            alert->disconnect(this);
            alert->close();
            alert->deleteLater();
        }
        return;
    }
    const QString title = q(trFormat("Remove %@?", {isolated(group->name)}));
    const QString message = q(AppsLayout::removalText(model_, *group));
    if (!removalAlert_) {
        removalAlert_ = new QMessageBox(this);
        removalAlert_->setIcon(QMessageBox::Warning);
        removalAlert_->setTextFormat(Qt::PlainText);
        removalAlert_->addButton(q(ondrel::tr("Cancel")), QMessageBox::RejectRole);
        QPushButton* remove =
            removalAlert_->addButton(q(ondrel::tr("Remove group")), QMessageBox::DestructiveRole);
        const std::string id = group->id;
        connect(removalAlert_, &QMessageBox::buttonClicked, this, [this, remove, id](auto* b) {
            if (b != remove) return;
            if (selection_ == id) selection_.reset();
            removing_.reset();
            model_.removeGroup(id);
            refresh();
        });
        connect(removalAlert_, &QDialog::finished, this, [this] {
            // Any way out of the alert ends the confirmation.
            removing_.reset();
            if (removalAlert_) {
                removalAlert_->deleteLater();
                removalAlert_ = nullptr;
            }
        });
        removalAlert_->setWindowModality(Qt::WindowModal);
        removalAlert_->open();
    }
    removalAlert_->setWindowTitle(title);
    removalAlert_->setText(title);
    removalAlert_->setInformativeText(message);
}

void AppsView::setAddingApp(bool adding) {
    addingApp_ = adding;
    addSlot_->setActive(adding, true);
    if (!adding) {
        // Every way out (the slot, the backdrop, Escape, an app added) eases the list away.
        addLayer_->present(false);
        return;
    }
    scanInstalled();
    addLayer_->setApps(installed_ ? std::optional(appPool()) : std::nullopt);
    addLayer_->setGeometry(rect());
    addLayer_->present(true);
    addLayer_->raise();
    addLayer_->setFocus(Qt::OtherFocusReason);
}

void AppsView::scanInstalled() {
    if (installed_) return;
    // Asked once for the life of the view, after the click that opened the list is drawn.
    QTimer::singleShot(0, this, [this] {
        if (installed_) return;
        installed_ = model_.installedApps();
        refresh();
    });
}

std::vector<std::string> AppsView::appPool() const {
    if (!installed_) return {};
    std::set<std::string> listed;
    for (const AppSource& source : model_.playingApps()) listed.insert(source.id());
    for (const std::string& id : model_.rememberedApps()) listed.insert(id);
    QString own = QGuiApplication::desktopFileName();
    if (own.endsWith(QStringLiteral(".desktop"))) own.chop(8);
    std::vector<std::string> pool;
    for (const std::string& id : *installed_) {
        if (listed.contains(id) || (!own.isEmpty() && id == own.toStdString())) continue;
        pool.push_back(id);
    }
    return model_.byName(pool);
}

}  // namespace ondrel
