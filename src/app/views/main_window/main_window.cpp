#include "app/views/main_window/main_window.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/held_band.h"
#include "app/views/main_window/notice_stack.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/main_window/tab_fade.h"
#include "app/views/main_window/theme_fade.h"
#include "app/views/main_window/undo_toast.h"
#include "app/views/start_prompt/start_prompt.h"
#include "app/views/visualisers/visualiser_well.h"
#include "app/views/visualisers/wave_layers.h"
#include "core/engine/multi_output_engine.h"
#include "stagekit/face.h"
#include "uikit/motion.h"
#include "uikit/paint_bands.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("MainWindow", english);
}

constexpr int kSideMargin = 16;
constexpr int kWellMargin = 12;
constexpr double kWellRadius = 18;
constexpr double kHeaderButtonSide = 28;

// A widget that takes typed text: single keys belong to it.
bool takesText(const QWidget* widget) {
    if (!widget) return false;
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

MainWindow::MainWindow(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    setObjectName("main");
    setWindowTitle(text("Ondrel"));
    // Every repaint fills all it repaints (paintEvent): the window's own background fill
    // beforehand would be painted over at once, on every frame of the well.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(defaultSize);
    setMinimumSize(minimumSize);

    content_ = new QWidget(this);
    content_->setObjectName("content");

    // The header: the name, the tab switch in the middle, the circle buttons at the end.
    header_ = new QWidget(content_);
    header_->setFixedHeight(headerHeight);
    auto* headerGrid = new QGridLayout(header_);
    headerGrid->setContentsMargins(kSideMargin, 0, kSideMargin - 4, 0);
    headerGrid->setHorizontalSpacing(8);
    headerGrid->setColumnStretch(0, 1);
    headerGrid->setColumnStretch(2, 1);
    title_ = new QLabel(text("Ondrel"), header_);
    title_->setFont(Face::system(15, Face::Weight::semibold));
    headerGrid->addWidget(title_, 0, 0, Qt::AlignLeading | Qt::AlignVCenter);
    tabSlot_ = new QWidget(header_);
    auto* tabRow = new QHBoxLayout(tabSlot_);
    tabRow->setContentsMargins(0, 0, 0, 0);
    headerGrid->addWidget(tabSlot_, 0, 1, Qt::AlignCenter);
    auto* buttons = new QWidget(header_);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    inviteButton_ = headerButton("person.2", text("Invite guests"), buttons);
    connect(inviteButton_, &QAbstractButton::clicked, this, [this] {
        if (invite_) invite_();
    });
    roomButton_ = headerButton("hifispeaker.2", text("Room"), buttons);
    connect(roomButton_, &QAbstractButton::clicked, this, [this] {
        if (openRoom_) openRoom_();
    });
    settingsButton_ = headerButton("gearshape", text("Settings"), buttons);
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });
    menuButton_ = headerButton("ellipsis", text("Menu"), buttons);
    connect(menuButton_, &QAbstractButton::clicked, this, [this] {
        if (!menu_) return;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QPoint corner =
            rtl ? menuButton_->rect().bottomLeft()
                : menuButton_->rect().bottomRight() - QPoint(menu_->sizeHint().width(), 0);
        menu_->popup(menuButton_->mapToGlobal(corner + QPoint(0, 4)));
    });
    for (CircleIconButton* button : {inviteButton_, roomButton_, settingsButton_, menuButton_}) {
        buttonRow->addWidget(button);
    }
    // Each shows once what it opens exists.
    inviteButton_->hide();
    roomButton_->hide();
    settingsButton_->hide();
    headerGrid->addWidget(buttons, 0, 2, Qt::AlignTrailing | Qt::AlignVCenter);

    // The notices and the held band scroll together when the window is too short for them.
    bands_ = new QScrollArea(content_);
    bands_->setFrameShape(QFrame::NoFrame);
    bands_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bands_->setWidgetResizable(true);
    bands_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bands_->viewport()->setAutoFillBackground(false);
    auto* bandsColumn = new QWidget;
    notices_ = new NoticeStack(model_, theme_, bandsColumn);
    heldBand_ = new HeldBand(model_, theme_, bandsColumn);
    auto* bandsLayout = new QVBoxLayout(bandsColumn);
    bandsLayout->setContentsMargins(0, 0, 0, 0);
    bandsLayout->setSpacing(0);
    bandsLayout->addWidget(notices_);
    bandsLayout->addWidget(heldBand_);
    bands_->setWidget(bandsColumn);
    bandsColumn->installEventFilter(this);      // its layout's least height is known once laid out
    bandsColumn->setAutoFillBackground(false);  // the window's colour shows through
    styleBandsBar();
    console_ = new Console(model_, renaming_, content_);
    console_->setWellTest([this](QPoint globalPos) { return overWell(globalPos); });
    console_->setOnWellHover([this](bool hot) {
        if (hot == wellHot_) return;
        wellHot_ = hot;
        follow();  // the prompt makes way for the hint
        update();
    });
    tabs_ = new QStackedWidget(content_);
    tabs_->addWidget(console_);

    well_ = new QWidget(content_);
    well_->setMinimumHeight(minimumWellHeight);
    auto* wellLayout = new QVBoxLayout(well_);
    wellLayout->setContentsMargins(kWellMargin, 0, kWellMargin, 0);
    // The prompt always takes the dark palette, as its well is dark in either appearance.
    prompt_ = new StartPrompt(
        Desk::theme(), [this] { runStartAction(); }, well_);
    wellLayout->addWidget(prompt_);
    MultiOutputEngine& engine = model_.engine();
    visualiser_ = new VisualiserWell({[&engine](std::span<float> buffer, double delaySeconds) {
                                          engine.fillRecentSamples(buffer, delaySeconds);
                                      },
                                      [&engine](std::span<float> buffer, double spanSeconds) {
                                          engine.fillCaptureEnvelope(buffer, spanSeconds);
                                      }},
                                     well_);
    visualiser_->setStyle(model_.visualiserStyle());
    // The sheets lay each frame over the well themselves: the window paints nothing beneath.
    visualiser_->stack()->setBackdrop(
        [this](QPainter& painter) { paintWellBackdrop(painter, visualiser_->stack()); });
    wellLayout->addWidget(visualiser_);

    auto* footer = new QWidget(content_);
    footer->setFixedHeight(footerHeight);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    runToggle_ = new KnobToggle(theme_.accent(), footer);
    runToggle_->setCheckable(true);
    runToggle_->setFixedSize(KnobToggle::switchSize);
    runToggle_->setToolTip(text("Start or stop sending (Space)"));
    runToggle_->setAccessibleName(text("Send"));
    connect(runToggle_, &QAbstractButton::clicked, this, [this] {
        model_.startStop();
        follow();  // a refused start leaves the toggle off
    });
    footerRow->addWidget(runToggle_);
    footerRow->addStretch(1);
    undoToast_ = new UndoToast(model_, theme_, footer);
    footerRow->addWidget(undoToast_);
    footerRow->addStretch(1);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(bands_);
    column->addWidget(tabs_);
    column->addWidget(well_, 1);
    column->addWidget(footer);

    sheets_ = new SheetHost(this, content_);
    // The notices and the held band come and go and change height: the console makes way.
    for (QWidget* part : {static_cast<QWidget*>(notices_), static_cast<QWidget*>(heldBand_)}) {
        part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        part->installEventFilter(this);
    }

    // Ctrl+Z undoes the last removal while it may be (a text field keeps its own undo).
    auto* undo = new QAction(text("Undo"), this);
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    connect(undo, &QAction::triggered, this, [this] {
        if (!sheets_->isOpen()) undoToast_->undo();
    });
    addAction(undo);

    subscriptions_.push_back(model_.isRunning.observe([this] { follow(); }));
    subscriptions_.push_back(model_.visualiserStyle.observe(
        [this] { visualiser_->setStyle(model_.visualiserStyle()); }));
    subscriptions_.push_back(model_.visualiserHidden.observe([this] { follow(); }));
    subscriptions_.push_back(model_.rows.observe([this] { followLayers(); }));
    subscriptions_.push_back(model_.masterVolume.observe([this] { followLayers(); }));
    subscriptions_.push_back(model_.blackHoleInstalled.observe([this] { follow(); }));
    subscriptions_.push_back(model_.canInstallDriver.observe([this] { follow(); }));
    subscriptions_.push_back(model_.installingDriver.observe([this] { follow(); }));
    subscriptions_.push_back(model_.mainTab.observe([this] { followTab(); }));
    subscriptions_.push_back(model_.mainWindowRequest.observe([this] { takeRequest(); }));
    setTheme(theme);
    follow();
    followTab();
    takeRequest();
}

MainWindow::~MainWindow() {
    // The sheets' dismissal callbacks may read the model; they run while the window is whole.
    delete sheets_;
    sheets_ = nullptr;
}

CircleIconButton* MainWindow::headerButton(const char* symbol, const QString& help,
                                           QWidget* parent) {
    const std::string name = symbol;
    auto* button = new CircleIconButton(
        kHeaderButtonSide, QColor(0, 0, 0, 0), QColor(255, 255, 255, 26), help,
        [this, name](QPainter& painter, const QRectF& rect) {
            paintSymbol(painter, name, rect.adjusted(6, 6, -6, -6), theme_.palette.ink.color(0.8));
        },
        parent);
    button->setAccessibleName(help);
    return button;
}

QAbstractButton* MainWindow::runToggle() const {
    return runToggle_;
}

QAbstractButton* MainWindow::menuButton() const {
    return menuButton_;
}

QAbstractButton* MainWindow::inviteButton() const {
    return inviteButton_;
}

QAbstractButton* MainWindow::roomButton() const {
    return roomButton_;
}

QAbstractButton* MainWindow::settingsButton() const {
    return settingsButton_;
}

void MainWindow::setMenu(QMenu* menu) {
    menu_ = menu;
}

void MainWindow::setTabSwitch(QWidget* tabSwitch) {
    if (tabSwitch_ == tabSwitch) return;
    delete tabSwitch_;
    tabSwitch_ = tabSwitch;
    if (tabSwitch_) tabSlot_->layout()->addWidget(tabSwitch_);
}

void MainWindow::setAppsView(QWidget* apps) {
    if (appsView_ == apps) return;
    if (appsView_) {
        tabs_->removeWidget(appsView_);
        delete appsView_;
    }
    appsView_ = apps;
    if (appsView_) tabs_->addWidget(appsView_);
    followTab();
}

void MainWindow::setInvite(std::function<void()> invite) {
    invite_ = std::move(invite);
    console_->setInvite(invite_);
    inviteButton_->setVisible(bool(invite_));
}

void MainWindow::setOpenRoom(std::function<void()> openRoom) {
    openRoom_ = std::move(openRoom);
    roomButton_->setVisible(bool(openRoom_));
}

void MainWindow::setOpenSettings(std::function<void()> openSettings) {
    openSettings_ = std::move(openSettings);
    settingsButton_->setVisible(bool(openSettings_));
}

void MainWindow::setOpenSearch(std::function<void()> openSearch) {
    openSearch_ = std::move(openSearch);
}

void MainWindow::setTheme(const Theme& theme) {
    const bool change = !(theme.palette == theme_.palette);
    // The window as it looked, to fade from (only a change the user can see is eased).
    if (change && Motion::animationsOn() && isVisible() && !size().isEmpty())
        new ThemeFade(this, grab().toImage());
    theme_ = theme;
    visualiser_->stack()->backdropChanged();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme_.palette.shell.color());
    palette.setColor(QPalette::WindowText, theme_.palette.ink.color());
    setPalette(palette);
    notices_->setTheme(theme_);
    heldBand_->setTheme(theme_);
    styleBandsBar();
    undoToast_->setTheme(theme_);
    runToggle_->setAccent(theme_.accent());
    update();
    auto followers = themeFollowers_;
    std::erase_if(themeFollowers_, [](const auto& follower) { return !follower.first; });
    for (const auto& [owner, follow] : followers)
        if (owner) follow();
}

// A thin bar in the theme's ink on no track, as the window's own parts look.
void MainWindow::styleBandsBar() {
    const QColor ink = theme_.palette.ink.color(0.3);
    bands_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px;"
                       " margin: 4px 2px 4px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(%1,%2,%3,%4);"
                       " border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(ink.red())
            .arg(ink.green())
            .arg(ink.blue())
            .arg(ink.alphaF()));
}

void MainWindow::onThemeChange(QObject* owner, std::function<void()> follow) {
    themeFollowers_.emplace_back(owner, std::move(follow));
}

void MainWindow::follow() {
    const bool needsDriver = !model_.blackHoleInstalled() && model_.canInstallDriver();
    prompt_->setState(needsDriver, model_.installingDriver());
    prompt_->setVisible(!model_.isRunning() && !wellHot_);
    // "Visualiser: None" leaves the well empty while sending.
    const bool drawing = model_.isRunning() && !model_.visualiserHidden();
    visualiser_->setVisible(drawing && !wellHot_);
    visualiser_->setRunning(drawing);
    followLayers();
    runToggle_->setChecked(model_.isRunning());
}

void MainWindow::followLayers() {
    visualiser_->setLayers(waveLayers(model_, FrameClock::shared().now()));
}

void MainWindow::followTab() {
    const bool apps = model_.mainTab() == MixerTab::apps && appsView_;
    QWidget* shown = apps ? appsView_ : static_cast<QWidget*>(console_);
    if (shown == tabs_->currentWidget()) return;
    // The tab that goes, to cross-fade from (only a change the user can see is eased).
    TabFade* fade = nullptr;
    if (Motion::animationsOn() && isVisible() && !tabs_->size().isEmpty())
        fade = new TabFade(tabs_, tabPicture());
    tabs_->setCurrentWidget(shown);
    if (fade) fade->raise();  // the stack raises the tab it shows
}

// The tab as the window shows it: the card surface the window paints behind it, then the tab.
QImage MainWindow::tabPicture() {
    const qreal ratio = devicePixelRatioF();
    QImage picture(tabs_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    const QRect area(tabs_->mapTo(this, QPoint(0, 0)), tabs_->size());
    render(&picture, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
    tabs_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The window takes a request and clears it, then opens what it asks for.
void MainWindow::takeRequest() {
    const std::optional<MainWindowRequest> request = model_.mainWindowRequest();
    if (!request) return;
    model_.setMainWindowRequest(std::nullopt);
    switch (*request) {
        case MainWindowRequest::invite:
            if (invite_) invite_();
            break;
        case MainWindowRequest::settings:
            if (openSettings_) openSettings_();
            break;
        case MainWindowRequest::apps:
            model_.setMainTab(MixerTab::apps);
            break;
        case MainWindowRequest::search:
            if (openSearch_) openSearch_();
            break;
    }
}

void MainWindow::runStartAction() {
    if (!model_.blackHoleInstalled() && model_.canInstallDriver()) {
        model_.installDriver();
    } else {
        model_.startStop();
    }
}

bool MainWindow::singleKeysAllowed() const {
    if (sheets_ && sheets_->isOpen()) return false;
    return !takesText(QApplication::focusWidget());
}

bool MainWindow::overWell(QPoint globalPos) const {
    if (!well_->isVisible()) return false;
    return well_->rect().contains(well_->mapFromGlobal(globalPos));
}

bool MainWindow::event(QEvent* event) {
    // A single key that reaches the window while a sheet is open or a text field is focused
    // is claimed here, so the window's shortcuts (Space) never see it; the focused widget
    // then gets it as an ordinary key press.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (held == Qt::NoModifier && !singleKeysAllowed()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// The column's parts each keep their size: the header, the notices and the held band as tall
// as they need, the footer fixed, the well at least its least height; the console takes what
// they leave, between the strips' least and tallest heights. A window too short for all of it
// grows (it can never be smaller than its content), so nothing is drawn over or cut off; but it
// grows for the notices and the held band only as far as a small screen allows, and they scroll
// in what is left to them.
void MainWindow::fitColumn() {
    // What the notices and the band need whole: their wrapped height at this width, and never
    // less than their column's layout holds them to.
    QWidget* column = bands_->widget();
    const bool anyShown = notices_->isVisibleTo(column) || heldBand_->isVisibleTo(column);
    const int bandsWanted =
        anyShown ? std::max(column->heightForWidth(width()), column->minimumSizeHint().height())
                 : 0;
    const int fixedParts = headerHeight + footerHeight + minimumWellHeight + Console::cardChrome;
    const int rest = fixedParts + console_->leastCardHeight();
    const int leastBands =
        std::min(bandsWanted, std::max(leastBandsHeight, smallScreen.height() - rest));
    const int leastHeight = std::max(minimumSize.height(), rest + leastBands);
    if (minimumHeight() != leastHeight) setMinimumHeight(leastHeight);
    // Taller windows give the bands their whole height before the console grows.
    const int bandsHeight = std::min(bandsWanted, std::max(leastBands, height() - rest));
    if (bands_->height() != bandsHeight || bands_->maximumHeight() != bandsHeight) {
        bands_->setFixedHeight(bandsHeight);
    }
    bands_->setVisible(bandsWanted > 0);
    console_->setCardHeight(height() - fixedParts - bandsHeight);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == notices_ || watched == heldBand_ || watched == bands_->widget()) {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:  // while the bands around them are hidden
            case QEvent::HideToParent:
            case QEvent::LayoutRequest:
            case QEvent::Resize:
                fitColumn();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent*) {
    content_->setGeometry(rect());
    sheets_->setGeometry(rect());
    fitColumn();
}

QRectF MainWindow::wellRect() const {
    return QRectF(well_->geometry().translated(content_->pos()))
        .adjusted(kWellMargin, 0, -kWellMargin, 0);
}

void MainWindow::paintWellBackdrop(QPainter& painter, const QWidget* view) const {
    const QRectF well = wellRect().translated(-QPointF(view->mapTo(this, QPoint(0, 0))));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(view->size())), theme_.palette.shell.color());
    painter.setBrush(Desk::theme().palette.shell.color());
    painter.drawRoundedRect(well, kWellRadius, kWellRadius);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The well belongs to the desk, dark in either appearance (the prompt in it is drawn in
    // the dark palette).
    const QRectF well = wellRect();
    painter.setPen(Qt::NoPen);
    const QColor wellColour = Desk::theme().palette.shell.color();
    painter.setBrush(wellColour);
    // Between the corners the well is a rectangle whose sides fall on whole device pixels at
    // a whole scale: an opaque fill there sets the same pixels as the rounded shape does, and
    // rasterising that shape again for every band the visualiser's frames repaint costs more.
    const double scale = devicePixelRatioF();
    const bool plainMiddle = wellColour.alpha() == 255 && scale == std::round(scale);
    const QRectF middle = well.adjusted(0, kWellRadius, 0, -kWellRadius);
    // Only what is repainted (behind the meters, several times a second).
    const QColor shell = theme_.palette.shell.color();
    paintInBands(painter, event->region(), scale, [&](const QRect& part) {
        const QRectF rows(part);
        if (plainMiddle && rows.top() >= middle.top() && rows.bottom() <= middle.bottom() &&
            well.intersects(rows)) {
            // Each pixel once: the window's colour beside the well, the well's inside it.
            const QRectF inside = rows.intersected(well);
            painter.fillRect(
                QRectF(rows.left(), rows.top(), inside.left() - rows.left(), rows.height()), shell);
            painter.fillRect(inside, wellColour);
            painter.fillRect(
                QRectF(inside.right(), rows.top(), rows.right() - inside.right(), rows.height()),
                shell);
            return;
        }
        painter.fillRect(part, shell);
        if (well.intersects(rows)) painter.drawRoundedRect(well, kWellRadius, kWellRadius);
    });
    if (wellHot_) {
        // A strip carried over the well goes when it is let go there.
        painter.setBrush(theme_.palette.fault.color(0.16));
        painter.drawRoundedRect(well, kWellRadius, kWellRadius);
        painter.setPen(QPen(theme_.palette.fault.color(0.7), 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(well.adjusted(4, 4, -4, -4), 14, 14);
        painter.setPen(Desk::theme().palette.ink.color(0.8));
        painter.setFont(Face::system(13, Face::Weight::medium));
        painter.drawText(well, Qt::AlignCenter, text("Drop here to remove"));
    }
}

}  // namespace ondrel
