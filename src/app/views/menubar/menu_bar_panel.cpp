#include "app/views/menubar/menu_bar_panel.h"

#include <QAction>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/reference_slot.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/status_glyph.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/volume_track.h"
#include "app/views/menubar/menu_bar_output_row.h"
#include "app/views/menubar/menu_bar_status.h"
#include "app/views/menubar/panel_apps.h"
#include "app/views/menubar/panel_layout.h"
#include "app/views/menubar/panel_parts.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_preset.h"
#include "core/settings/settings.h"
#include "core/system/localized_text.h"
#include "platform/defaults/defaults.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"
#include "uikit/motion.h"

namespace ondrel {

namespace {

constexpr const char* tabKey = "menuBarTab";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

void setInk(QWidget* widget, QColor color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

// The bottom edge of a scroll area that scrolls: the last 14 px fade into the panel's surface.
class BottomFade : public QWidget {
  public:
    BottomFade(QWidget* parent, const Theme& theme) : QWidget(parent), theme_(theme) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(this);
    }
    void setTheme(const Theme& theme) {
        theme_ = theme;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, theme_.palette.menu.color(0));
        gradient.setColorAt(1, theme_.palette.menu.color(1));
        painter.fillRect(rect(), gradient);
    }

  private:
    Theme theme_;
};

// The accent-tinted application mark of the header.
class PanelMark : public QWidget {
  public:
    PanelMark(QWidget* parent, const Theme& theme) : QWidget(parent), theme_(theme) {
        setFixedSize(30, 30);
        hideFromAccessibility(this);
    }
    void setTheme(const Theme& theme) {
        theme_ = theme;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintCachedLayer(painter, QPointF(0, 0), QSizeF(size()),
                         QStringLiteral("panelmark|%1").arg(theme_.accent().color().rgba()),
                         [this](QPainter& p) {
                             p.setPen(Qt::NoPen);
                             p.setBrush(theme_.accent().color(0.16));
                             p.drawRoundedRect(QRectF(rect()), 9, 9);
                             p.translate(6, 6);
                             p.setBrush(theme_.accent().color());
                             p.drawPath(glyph_);
                         });
    }

  private:
    Theme theme_;
    const QPainterPath glyph_ = StatusGlyphImage::path(StatusGlyph::sending, 18);
};

// The card behind the open add list.
class AddListCard : public QWidget {
  public:
    AddListCard(QWidget* parent, const Theme& theme) : QWidget(parent), theme_(theme) {}
    void setTheme(const Theme& theme) {
        theme_ = theme;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelInk::well(theme_));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }

  private:
    Theme theme_;
};

// Draws the add list grown from its top edge to `scale` and at `opacity` while it comes in.
class GrowFade : public QGraphicsEffect {
  public:
    using Look = std::function<std::pair<double, double>()>;  // opacity, scale
    GrowFade(QObject* parent, Look look) : QGraphicsEffect(parent), look_(std::move(look)) {}

  protected:
    void draw(QPainter* painter) override {
        const auto [opacity, scale] = look_();
        QPoint at;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &at, NoPad);
        const QRectF area(QPointF(at), pixmap.deviceIndependentSize());
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(area.center().x(), area.top());
        painter->scale(scale, scale);
        painter->translate(-area.center().x(), -area.top());
        painter->drawPixmap(at, pixmap);
        painter->restore();
    }

  private:
    Look look_;
};

// The open add list grows from this much of its size as it fades in.
constexpr double listGrowFrom = 0.94;
constexpr double listInSeconds = 0.2;
constexpr double plusSeconds = 0.18;

QScrollArea* scrollArea(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

}  // namespace

MenuBarPanel::MenuBarPanel(AppModel& model, Defaults& defaults, const Theme& theme, Actions actions,
                           QWidget* parent)
    : QWidget(parent),
      model_(model),
      defaults_(defaults),
      theme_(theme),
      actions_(std::move(actions)) {
    installKitAccessibility();
    setFixedWidth(PanelLayout::width);
    setAccessibleName(QStringLiteral("Ondrel"));
    lastStoredTab_ = storedTab();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    tabs_ = new PanelTabs(
        theme_, [this](MixerTab tab) { chooseTab(tab); }, this);
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(12, 2, 12, 6);
    tabsRow->addWidget(tabs_);
    column->addLayout(tabsRow);
    // Ctrl+1 and Ctrl+2 choose the tabs as a click does.
    for (MixerTab tab : {MixerTab::outputs, MixerTab::apps}) {
        auto* action = new QAction(q(title(tab)), this);
        action->setShortcut(QKeySequence(tab == MixerTab::outputs ? "Ctrl+1" : "Ctrl+2"));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, tab] { chooseTab(tab); });
        addAction(action);
    }

    outputsArea_ = scrollArea(this);
    outputsContent_ = new QWidget;
    outputsContent_->setAutoFillBackground(false);
    outputsColumn_ = new QVBoxLayout(outputsContent_);
    outputsColumn_->setContentsMargins(8, 0, 8, 8);
    outputsColumn_->setSpacing(0);
    addRow_ = new PanelButton(
        12, PanelInk::rowHover(theme_),
        [this](QPainter& painter, const QRectF& area, const PanelButton& button) {
            const bool rtl = button.layoutDirection() == Qt::RightToLeft;
            const QColor ink = PanelInk::strong(theme_);
            const QPointF centre(rtl ? area.right() - 8 - 14 : area.left() + 8 + 14,
                                 area.center().y());
            painter.save();
            painter.translate(centre);
            painter.rotate(plusAngle());
            paintSymbol(painter, "plus", QRectF(-5.5, -5.5, 11, 11), ink);
            painter.restore();
            const QRectF text =
                rtl ? area.adjusted(8, 0, -(8 + 38), 0) : area.adjusted(8 + 38, 0, -8, 0);
            painter.setPen(ink);
            painter.setFont(Face::system(12.5, Face::Weight::medium));
            painter.drawText(
                text, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter,
                q(ondrel::tr("Add output")));
            painter.setPen(PanelInk::faint(theme_));
            painter.setFont(Face::system(11));
            painter.drawText(
                text, (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter,
                addNote());
        },
        outputsContent_);
    addRow_->setFixedHeight(PanelLayout::addRowHeight);
    addRow_->setAccessibleName(q(ondrel::tr("Add output")));
    connect(addRow_, &QAbstractButton::clicked, this, [this] { setAdding(!adding_); });
    outputsColumn_->addWidget(addRow_);
    addList_ = new QWidget(outputsContent_);
    auto* listOuter = new QVBoxLayout(addList_);
    listOuter->setContentsMargins(4, 0, 4, 6);
    addCard_ = new AddListCard(addList_, theme_);
    listOuter->addWidget(addCard_);
    auto* listColumn = new QVBoxLayout(addCard_);
    listColumn->setContentsMargins(6, 6, 6, 6);
    listColumn->setSpacing(1);
    addList_->setVisible(false);
    auto* grow =
        new GrowFade(addList_, [this] { return std::pair(addListOpacity(), addListScale()); });
    grow->setEnabled(false);
    addList_->setGraphicsEffect(grow);
    plusTurn_ = std::make_unique<PanelTween>(addRow_, 0.0, plusSeconds);
    listIn_ = std::make_unique<PanelTween>(addList_, 1.0, listInSeconds);
    // The effect draws only while the list comes in.
    listIn_->setOnFrame([this, grow] {
        grow->setEnabled(listIn_->value() < 1);
        grow->update();
    });
    outputsColumn_->addWidget(addList_);
    outputsColumn_->addStretch(1);
    outputsArea_->setWidget(outputsContent_);
    outputsContent_->setAutoFillBackground(false);  // the panel's surface shows through
    column->addWidget(outputsArea_);
    outputsFade_ = new BottomFade(outputsArea_, theme_);

    appsArea_ = scrollArea(this);
    apps_ = new PanelApps(model_, theme_, [this] { openMainWith(MainWindowRequest::apps); });
    appsArea_->setWidget(apps_);
    apps_->setAutoFillBackground(false);
    column->addWidget(appsArea_);
    appsFade_ = new BottomFade(appsArea_, theme_);

    column->addWidget(buildMaster());
    column->addWidget(buildFooter());
    setTheme(theme_);
}

MenuBarPanel::~MenuBarPanel() {
    stopScrolling();
}

QWidget* MenuBarPanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 15, 16, 11);
    row->setSpacing(11);
    mark_ = new PanelMark(header, theme_);
    row->addWidget(mark_);
    auto* words = new QVBoxLayout;
    words->setSpacing(3);
    title_ = new QLabel(q(ondrel::tr("Ondrel")), header);
    QFont titleFont = Face::system(14.5, Face::Weight::semibold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    title_->setFont(titleFont);
    words->addWidget(title_);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    dot_ = new StatusDot(theme_, header);
    statusLine->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new QLabel(header);
    status_->setFont(Face::system(11.5));
    status_->setTextFormat(Qt::PlainText);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLine->addWidget(status_, 1);
    words->addLayout(statusLine);
    row->addLayout(words, 1);
    row->addSpacing(8);
    runSwitch_ = new KnobToggle(theme_.accent(), header);
    runSwitch_->setCheckable(true);
    runSwitch_->setFixedSize(KnobToggle::switchSize);
    runSwitch_->setAccessibleName(q(ondrel::tr("Send to outputs")));
    connect(runSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        if (on != model_.isRunning()) model_.startStop();
        runSwitch_->setChecked(model_.isRunning());  // a refused start leaves it off
    });
    row->addWidget(runSwitch_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* MenuBarPanel::buildMaster() {
    auto* strip = new QWidget(this);
    strip->setFixedHeight(53);  // the hairline above it, then 52
    auto* outer = new QVBoxLayout(strip);
    outer->setContentsMargins(12, 0, 12, 0);
    outer->setSpacing(0);
    auto* hairline = new QWidget(strip);
    hairline->setFixedHeight(1);
    hairline->setObjectName(QStringLiteral("hairline"));
    hairline->setAutoFillBackground(true);
    outer->addWidget(hairline);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(10);
    auto* label = new QLabel(q(ondrel::tr("Master")), strip);
    label->setFont(Face::system(12, Face::Weight::medium));
    label->setFixedWidth(48);
    label->setObjectName(QStringLiteral("masterLabel"));
    hideFromAccessibility(label);
    row->addWidget(label);
    masterTrack_ = new VolumeTrack(theme_.accent().color(), theme_, 154, strip);
    masterTrack_->setAccessibleName(q(ondrel::tr("Master volume, every output")));
    masterTrack_->setOnChange([this](double v) { setMasterVolume(v); });
    new DoubleClickCatcher(masterTrack_, [this] { setMasterVolume(1.0); });
    row->addWidget(masterTrack_);
    row->addStretch(1);
    masterReadout_ = new LevelReadout(theme_, strip);
    row->addWidget(masterReadout_);
    eqPill_ = new PanelButton(
        12, Qt::transparent,
        [this](QPainter& painter, const QRectF& area, const PanelButton&) {
            using PanelMotion::mix;
            const double on = eqOn_ ? eqOn_->value() : 0.0;  // switching fades between looks
            if (eqPress_) eqPress_->apply(painter, area);
            const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(
                QPen(mix(theme_.palette.ink.color(0.1), theme_.accent().color(0.6), on), 1));
            painter.setBrush(mix(theme_.palette.ink.color(0.06), theme_.accent().color(0.2), on));
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            QFont font = Face::system(10.5, Face::Weight::semibold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.05);
            painter.setFont(font);
            painter.setPen(mix(PanelInk::strong(theme_), theme_.palette.accentInk.color(), on));
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("EQ"));
        },
        strip);
    eqPill_->setFixedSize(44, 24);
    eqOn_ = std::make_unique<PanelTween>(eqPill_, 0.0, PanelMotion::fadeSeconds);
    eqPress_ = new PressScale(eqPill_, 0.94);
    eqPill_->setAccessibleName(q(ondrel::tr("Master equaliser")));
    connect(eqPill_, &QAbstractButton::clicked, this, [this] { tapMasterEQ(); });
    row->addWidget(eqPill_);
    outer->addLayout(row, 1);
    return strip;
}

QWidget* MenuBarPanel::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setFixedHeight(42);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(4);
    const QString openText = q(ondrel::tr("Open Ondrel"));
    open_ = new PanelButton(
        999, PanelInk::hairline(theme_),
        [this, openText](QPainter& painter, const QRectF& area, const PanelButton&) {
            painter.setPen(PanelInk::strong(theme_));
            painter.setFont(Face::system(12, Face::Weight::medium));
            painter.drawText(area, Qt::AlignCenter, openText);
        },
        footer);
    open_->setFixedSize(
        int(std::ceil(
            QFontMetricsF(Face::system(12, Face::Weight::medium)).horizontalAdvance(openText))) +
            18,
        28);
    open_->setAccessibleName(openText);
    connect(open_, &QAbstractButton::clicked, this, [this] { openMainWith(std::nullopt); });
    auto* openKey = new QAction(openText, this);
    openKey->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    openKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(openKey, &QAction::triggered, open_, &QAbstractButton::click);
    addAction(openKey);
    row->addWidget(open_);
    row->addStretch(1);
    capture_ = new ElidedLabel(Qt::ElideMiddle, footer);
    capture_->setFont(Face::systemMono(11));
    capture_->setTextFormat(Qt::PlainText);
    capture_->setToolTip(q(ondrel::tr("Ondrel’s capture device")));
    capture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    capture_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(capture_, 1);
    moreButton_ = new PanelButton(
        8, PanelInk::hairline(theme_),
        [this](QPainter& painter, const QRectF& area, const PanelButton&) {
            paintSymbol(painter, "ellipsis",
                        QRectF(area.center().x() - 6.5, area.center().y() - 6.5, 13, 13),
                        PanelInk::strong(theme_));
        },
        footer);
    moreButton_->setFixedSize(28, 28);
    moreButton_->setToolTip(q(ondrel::tr("More")));
    moreButton_->setAccessibleName(q(ondrel::tr("More")));
    more_ = new QMenu(this);
    auto request = [this](MainWindowRequest r) { return [this, r] { openMainWith(r); }; };
    QAction* search =
        more_->addAction(q(ondrel::tr("Search…")), this, request(MainWindowRequest::search));
    search->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    QAction* settings =
        more_->addAction(q(ondrel::tr("Settings…")), this, request(MainWindowRequest::settings));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    // Distributions update the application; the command is there, switched off.
    QAction* updates = more_->addAction(q(ondrel::tr("Check for Updates…")));
    updates->setEnabled(false);
    more_->addSeparator();
    QAction* quit = more_->addAction(q(ondrel::tr("Quit Ondrel")), this, [this] {
        if (actions_.quit) actions_.quit();
    });
    // Shown in the menu; the panel takes the key itself (keyPressEvent), so that it never
    // competes with the main window's own application-wide Ctrl+Q.
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    for (QAction* action : {search, settings}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(moreButton_, &QAbstractButton::clicked, this,
            [this] { more_->popup(moreButton_->mapToGlobal(QPoint(0, moreButton_->height()))); });
    row->addWidget(moreButton_);
    return footer;
}

// ---- the tab ---------------------------------------------------------------------------------

std::string MenuBarPanel::storedTab() const {
    return defaults_.string(tabKey).value_or(std::string());
}

MixerTab MenuBarPanel::tab() const {
    return PanelLayout::shownTab(storedTab(), model_.settings().hasSent());
}

void MenuBarPanel::chooseTab(MixerTab tab) {
    defaults_.set(tabKey, rawValue(tab));
    // A change of the stored tab closes the add list.
    if (storedTab() != lastStoredTab_) {
        lastStoredTab_ = storedTab();
        adding_ = false;
    }
    refresh();
}

void MenuBarPanel::setAdding(bool adding) {
    if (adding_ == adding) return;
    adding_ = adding;
    refresh();
    if (adding_) {
        // Once the list is laid out: scroll so that it stands at the bottom of the view.
        QTimer::singleShot(0, this, [this] {
            if (adding_) scrollToAddList();
        });
    }
}

// The list's bottom to the view's bottom (as far as the list scrolls), moving there on a smooth
// spring; at once where motion is reduced or the panel has not been drawn yet.
void MenuBarPanel::scrollToAddList() {
    if (auto* layout = outputsContent_->layout()) layout->activate();
    QScrollBar* bar = outputsArea_->verticalScrollBar();
    const int bottom = addList_->geometry().bottom() + 1;
    const int target = std::clamp(bottom - outputsArea_->viewport()->height(), 0, bar->maximum());
    FrameClock& clock = FrameClock::shared();
    if (!placed_ || !isVisible() || !Motion::animationsOn() || kitValues().reduceMotion) {
        stopScrolling();
        bar->setValue(target);
        return;
    }
    if (!clock.subscribed(this)) {
        if (target == bar->value()) return;
        scroll_.reset(bar->value());
    }
    scroll_.setTarget(target);
    scrollSet_ = bar->value();
    scrollLast_ = clock.now();
    clock.subscribe(this, [this, bar](double now) {
        // A wheel or a drag on the list meanwhile: the user's place stands.
        if (bar->value() != scrollSet_) {
            stopScrolling();
            return;
        }
        scroll_.step(std::clamp(now - scrollLast_, 0.0, 0.1));
        scrollLast_ = now;
        const bool done = scroll_.settled();
        bar->setValue(int(std::lround(done ? scroll_.target() : scroll_.value())));
        scrollSet_ = bar->value();
        if (done) stopScrolling();
    });
}

void MenuBarPanel::stopScrolling() {
    FrameClock::shared().unsubscribe(this);
}

bool MenuBarPanel::scrollingToAddList() const {
    return FrameClock::shared().subscribed(this);
}

// ---- the add list ------------------------------------------------------------------------------

int MenuBarPanel::addChoiceCount() const {
    int count = static_cast<int>(model_.availableDevices().size()) +
                static_cast<int>(model_.availableCastDevices().size());
    if (model_.airplayAvailable())
        count += static_cast<int>(model_.availableAirPlayReceivers().size());
    return count;
}

QString MenuBarPanel::addNote() const {
    if (model_.regularRowCount() >= AppModel::maxRegularRows)
        return q(trFormat("%lld is the most", {std::to_string(AppModel::maxRegularRows)}));
    const int count = addChoiceCount();
    if (count == 0) return q(ondrel::tr("All in use"));
    return q(trFormat("%lld nearby", {std::to_string(count)}));
}

std::vector<std::pair<QString, QString>> MenuBarPanel::addChoices() const {
    std::vector<std::pair<QString, QString>> out;
    for (const PanelButton* choice : choices_) {
        out.emplace_back(choice->property("choiceName").toString(),
                         choice->property("choiceDetail").toString());
    }
    return out;
}

QAbstractButton* MenuBarPanel::addChoice(int index) const {
    return index >= 0 && index < int(choices_.size()) ? choices_[size_t(index)] : nullptr;
}

void MenuBarPanel::showAdding(bool grow) {
    if (adding_ == shownAdding_) return;
    shownAdding_ = adding_;
    plusTurn_->setTarget(adding_ ? 45.0 : 0.0, grow ? PanelMotion::moveSeconds(plusSeconds) : 0.0);
    if (adding_ && grow) {
        // In from nothing; closing takes the list away at once, as the height rule does.
        listIn_->setTarget(0, 0);
        listIn_->setTarget(1, listInSeconds);
    } else {
        listIn_->setTarget(1, 0);
    }
}

double MenuBarPanel::plusAngle() const {
    return plusTurn_->value();
}

double MenuBarPanel::addListOpacity() const {
    return adding_ ? listIn_->value() : 0.0;
}

double MenuBarPanel::addListScale() const {
    if (!adding_) return listGrowFrom;
    // Where motion is reduced the list only fades.
    if (kitValues().reduceMotion) return 1.0;
    return listGrowFrom + (1 - listGrowFrom) * listIn_->value();
}

void MenuBarPanel::refreshAddList() {
    for (PanelButton* choice : choices_) delete choice;
    choices_.clear();
    addList_->setVisible(adding_);
    if (!adding_) return;
    using Icon = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    auto add = [this](const QString& name, const QString& detail, Icon icon,
                      std::function<void()> action) {
        auto* choice = new PanelButton(
            9, PanelInk::hairline(theme_),
            [this, name, detail, icon](QPainter& painter, const QRectF& area,
                                       const PanelButton& button) {
                const bool rtl = button.layoutDirection() == Qt::RightToLeft;
                const QColor ink = PanelInk::strong(theme_);
                const QRectF iconBox(rtl ? area.right() - 8 - 18 : area.left() + 8,
                                     area.center().y() - 9, 18, 18);
                icon(painter, iconBox, ink);
                const QRectF text =
                    rtl ? area.adjusted(8, 0, -(8 + 28), 0) : area.adjusted(8 + 28, 0, -8, 0);
                painter.setFont(Face::system(11));
                const double detailWidth = QFontMetricsF(painter.font()).horizontalAdvance(detail);
                painter.setPen(PanelInk::faint(theme_));
                painter.drawText(
                    text,
                    (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter,
                    detail);
                painter.setFont(Face::system(12.5));
                painter.setPen(ink);
                const QRectF nameBox =
                    text.adjusted(rtl ? detailWidth + 6 : 0, 0, rtl ? 0 : -(detailWidth + 6), 0);
                painter.drawText(
                    nameBox,
                    (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter,
                    QFontMetricsF(painter.font())
                        .elidedText(name, Qt::ElideRight, nameBox.width()));
            },
            addCard_);
        choice->setFixedHeight(PanelLayout::addChoiceHeight);
        choice->setProperty("choiceName", name);
        choice->setProperty("choiceDetail", detail);
        choice->setAccessibleName(name + QStringLiteral(", ") + detail);
        connect(choice, &QAbstractButton::clicked, this, [this, action] {
            action();
            // Also when the model refused it: every choice closes the list.
            QTimer::singleShot(0, this, [this] { setAdding(false); });
        });
        addCard_->layout()->addWidget(choice);
        choices_.push_back(choice);
    };
    for (const AudioDevice& device : model_.availableDevices()) {
        const DeviceKind kind = AudioDevices::kind(device.transportType, device.name);
        const std::string uid = device.uid;
        add(
            q(device.name),
            q(AudioDevices::shownTransport(AudioDevices::transportLabel(device.transportType))),
            [kind](QPainter& painter, const QRectF& box, const QColor& ink) {
                paintDeviceIcon(painter, kind, box.adjusted(2, 2, -2, -2), ink);
            },
            [this, uid] { model_.addOutput(uid); });
    }
    if (model_.airplayAvailable()) {
        for (const AirPlayReceiver& receiver : model_.availableAirPlayReceivers()) {
            add(
                q(receiver.name),
                receiver.host ? QStringLiteral("AirPlay") : q(ondrel::tr("resolving…")),
                [](QPainter& painter, const QRectF& box, const QColor& ink) {
                    paintSymbol(painter, "airplayaudio", box.adjusted(3, 3, -3, -3), ink);
                },
                [this, receiver] { model_.addAirPlayOutput(receiver); });
        }
    }
    for (const CastDevice& device : model_.availableCastDevices()) {
        const QString detail = !device.host      ? q(ondrel::tr("resolving…"))
                               : device.busyWith ? q(ondrel::tr("In use"))
                                                 : QStringLiteral("Cast");
        add(
            q(device.name), detail,
            [](QPainter& painter, const QRectF& box, const QColor& ink) {
                paintSymbol(painter, "tv", box.adjusted(3.5, 3.5, -3.5, -3.5), ink);
            },
            [this, device] { model_.addCastOutput(device); });
    }
    addList_->setFixedHeight(12 + 6 + PanelLayout::addChoiceHeight * int(choices_.size()) +
                             std::max(int(choices_.size()) - 1, 0));
}

// ---- master ---------------------------------------------------------------------------------

void MenuBarPanel::setMasterVolume(double volume) {
    if (!std::isfinite(volume)) return;
    const double value = std::clamp(volume, 0.0, 1.0);
    model_.setMasterVolume(value);
    model_.settings().setMasterVolume(value);
    model_.engine().setMasterVolume(value);
}

bool MenuBarPanel::masterEQOn() const {
    return model_.masterEQ().enabled && !model_.masterEQ().isFlat();
}

void MenuBarPanel::tapMasterEQ() {
    if (model_.masterEQ().isFlat()) {
        if (actions_.openMain) actions_.openMain();
        if (model_.eqTarget() != EQTarget::masterEQ()) model_.setEqTarget(EQTarget::masterEQ());
        return;
    }
    EQSettings eq = model_.masterEQ();
    eq.enabled = !eq.enabled;
    model_.setMasterEQ(eq);
    model_.settings().setMasterEQ(eq);
    model_.engine().setMasterEQ(eq);
}

void MenuBarPanel::refreshMaster() {
    const double v = model_.masterVolume();
    masterTrack_->setValue(v);
    masterTrack_->setFill(theme_.accent().color());
    masterTrack_->setToolTip(
        q(trFormat("%lld% of every output, on top of the computer’s volume · double-click for "
                   "full",
                   {std::to_string(std::llround(std::clamp(v, 0.0, 1.0) * 100))})));
    masterReadout_->setTheme(theme_);
    masterReadout_->showLevel(v, false);
    std::string preset = ondrel::tr("Custom");
    const std::optional<std::string> matched = model_.matchedEQPreset(EQTarget::masterEQ());
    for (const EQPreset& p : EQPreset::all()) {
        if (matched && p.id == *matched) preset = p.name;
    }
    const bool on = masterEQOn();
    eqOn_->setTarget(on ? 1.0 : 0.0, placed_ ? PanelMotion::fadeSeconds : 0.0);
    eqPill_->setToolTip(on ? q(trFormat("Master equaliser on · %@", {isolated(preset)}))
                           : q(ondrel::tr("Master equaliser off")));
    eqPill_->setAccessibleDescription(on ? q(trFormat("on, %@", {preset})) : q(ondrel::tr("off")));
    eqPill_->update();
}

// ---- watching and drawing ---------------------------------------------------------------------

void MenuBarPanel::watch() {
    if (!subscriptions_.empty()) return;
    auto follow = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] {
            // Several changes in one turn draw once.
            if (refreshQueued_) return;
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                refreshQueued_ = false;
                if (isVisible()) refresh();
            });
        }));
    };
    follow(model_.rows);
    follow(model_.isRunning);
    follow(model_.appearance);
    follow(model_.blackHoleInstalled);
    follow(model_.masterVolume);
    follow(model_.masterEQ);
    follow(model_.driverName);
    follow(model_.outputDevices);
    follow(model_.airplayReceivers);
    follow(model_.airplayAvailable);
    follow(model_.castDevices);
    follow(model_.engineDelays);
    follow(model_.airplaySenders);
    follow(model_.castSenders);
    follow(model_.mixer);
    follow(model_.appSources);
    follow(model_.mixerPermission);
    follow(model_.mixerStopped);
    follow(model_.mixerSilent);
    follow(model_.mixerUnavailable);
    follow(model_.soloedApp);
    follow(model_.macVolumePercent);
}

void MenuBarPanel::showEvent(QShowEvent* event) {
    watch();
    refresh();
    QWidget::showEvent(event);
}

void MenuBarPanel::hideEvent(QHideEvent* event) {
    // A hidden panel does no work: no model changes followed, no frames taken.
    subscriptions_.clear();
    refreshQueued_ = false;
    placed_ = false;
    plusTurn_->finish();
    listIn_->finish();
    if (scrollingToAddList()) {
        stopScrolling();
        outputsArea_->verticalScrollBar()->setValue(int(std::lround(scroll_.target())));
    }
    eqOn_->finish();
    QWidget::hideEvent(event);
}

void MenuBarPanel::refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    const MenuBarStatus status = menuBarStatus(model_);
    status_->setText(q(status.text));
    dot_->setRunning(model_.isRunning());
    runSwitch_->setChecked(model_.isRunning());
    runSwitch_->setEnabled(model_.blackHoleInstalled());
    runSwitch_->setToolTip(model_.isRunning() ? q(ondrel::tr("Stop sending"))
                                              : q(ondrel::tr("Start sending")));
    const std::string stored = storedTab();
    if (stored != lastStoredTab_) {
        lastStoredTab_ = stored;
        adding_ = false;
    }
    const int choices = addChoiceCount();
    if (choices == 0 && lastChoiceCount_ != 0) adding_ = false;
    lastChoiceCount_ = choices;
    showAdding(placed_);
    const MixerTab shown = tab();
    tabs_->showTabs(shown, static_cast<int>(model_.displayRows().size()),
                    static_cast<int>(model_.playingApps().size()));
    outputsArea_->setVisible(shown == MixerTab::outputs);
    appsArea_->setVisible(shown == MixerTab::apps);
    if (shown == MixerTab::outputs) {
        refreshOutputs();
        refreshAddList();
    } else {
        apps_->refresh(theme_);
    }
    addRow_->setEnabled(model_.regularRowCount() < AppModel::maxRegularRows && choices >= 1);
    addRow_->setAccessibleDescription(addNote());
    addRow_->update();
    refreshMaster();
    capture_->setText(model_.driverName().empty()
                          ? QStringLiteral("48 kHz")
                          : q(trFormat("%@ · 48 kHz", {model_.driverName()})));
    refreshSizes();
    placed_ = isVisible();  // once shown, later changes move; the first look stands still
    refreshing_ = false;
}

void MenuBarPanel::refreshOutputs() {
    const std::vector<ShownRow> shown = model_.displayRows();
    while (rows_.size() > shown.size()) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (rows_.size() < shown.size()) {
        auto* row = new MenuBarOutputRow(model_, theme_, outputsContent_);
        outputsColumn_->insertWidget(int(rows_.size()), row);
        rows_.push_back(row);
    }
    const bool several = model_.rows().size() >= 2;
    const std::optional<int> reference = several ? referenceSlot(model_) : std::nullopt;
    const std::optional<int> solo = soloSlot(model_);
    for (size_t i = 0; i < shown.size(); ++i) {
        PanelRowPlace place;
        place.slot = shown[i].slot;
        place.color = theme_.hue(shown[i].row.hue);
        place.isReference = reference && *reference == shown[i].slot;
        place.soloedSlot = solo;
        rows_[i]->setPlace(place, theme_);
    }
}

int MenuBarPanel::contentHeight() const {
    return PanelLayout::outputsHeight(static_cast<int>(model_.displayRows().size()), adding_,
                                      addChoiceCount());
}

int MenuBarPanel::appsContentHeight() const {
    return apps_->naturalHeight();
}

bool MenuBarPanel::fadesOutputs() const {
    return outputsFade_->isVisibleTo(outputsArea_);
}

bool MenuBarPanel::fadesApps() const {
    return appsFade_->isVisibleTo(appsArea_);
}

void MenuBarPanel::refreshSizes() {
    const int outputs = contentHeight();
    outputsArea_->setFixedHeight(PanelLayout::scrollHeight(outputs));
    outputsContent_->setFixedHeight(outputs);
    outputsFade_->setVisible(PanelLayout::fades(outputs));
    outputsFade_->setGeometry(0, outputsArea_->height() - PanelLayout::fadeHeight,
                              outputsArea_->width(), PanelLayout::fadeHeight);
    outputsFade_->raise();
    const int apps = appsContentHeight();
    appsArea_->setFixedHeight(PanelLayout::scrollHeight(apps));
    appsFade_->setVisible(PanelLayout::fades(apps));
    appsFade_->setGeometry(0, appsArea_->height() - PanelLayout::fadeHeight, appsArea_->width(),
                           PanelLayout::fadeHeight);
    appsFade_->raise();
    adjustSize();
}

void MenuBarPanel::setTheme(const Theme& theme) {
    theme_ = theme;
    setInk(this, theme.palette.ink.color());
    setInk(status_, PanelInk::medium(theme));
    setInk(capture_, PanelInk::faint(theme));
    if (auto* label = findChild<QLabel*>(QStringLiteral("masterLabel")))
        setInk(label, PanelInk::strong(theme));
    if (auto* hairline = findChild<QWidget*>(QStringLiteral("hairline"))) {
        QPalette p = hairline->palette();
        p.setColor(QPalette::Window, PanelInk::hairline(theme));
        hairline->setPalette(p);
    }
    static_cast<PanelMark*>(mark_)->setTheme(theme);
    dot_->setTheme(theme);
    tabs_->setTheme(theme);
    static_cast<BottomFade*>(outputsFade_)->setTheme(theme);
    static_cast<BottomFade*>(appsFade_)->setTheme(theme);
    addRow_->setHoverColor(PanelInk::rowHover(theme));
    static_cast<AddListCard*>(addCard_)->setTheme(theme);
    open_->setHoverColor(PanelInk::hairline(theme));
    moreButton_->setHoverColor(PanelInk::hairline(theme));
    if (isVisible()) refresh();
    update();
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.palette.menu.color());
    // The footer's well and its hairline.
    if (auto* footer = findChild<QWidget*>(QStringLiteral("footer"))) {
        const QRect area = footer->geometry();
        painter.fillRect(area, PanelInk::well(theme_));
        painter.fillRect(QRect(area.left(), area.top(), area.width(), 1),
                         PanelInk::hairline(theme_));
    }
}

bool MenuBarPanel::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->keyCombination() ==
            QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q)) {
        if (actions_.quit) actions_.quit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarPanel::openMainWith(std::optional<MainWindowRequest> request) {
    if (actions_.openMain) actions_.openMain();
    if (request && model_.mainWindowRequest() != request) model_.setMainWindowRequest(request);
}

QAbstractButton* MenuBarPanel::eqPill() const {
    return eqPill_;
}

QAbstractButton* MenuBarPanel::openButton() const {
    return open_;
}

}  // namespace ondrel
