#include "app/views/main_window/main_window.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/app_model.h"
#include "app/views/kit/buttons.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/main_window/console.h"
#include "app/views/main_window/notice_stack.h"
#include "app/views/start_prompt/start_prompt.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("MainWindow", english);
}

constexpr int kSideMargin = 16;
constexpr int kWellMargin = 12;
constexpr double kMenuButtonSide = 28;
// The card's room for its shadow, and the strips' least and tallest useful heights.
constexpr int kCardChrome = 2 * 20 + 14;
constexpr int kLeastCard = 300;
constexpr int kTallestCard = 460;

}  // namespace

MainWindow::MainWindow(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    setObjectName("main");
    setWindowTitle(text("Ondrel"));
    resize(defaultSize);
    setMinimumSize(minimumSize);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kSideMargin, 0, kSideMargin - 4, 0);
    title_ = new QLabel(text("Ondrel"), header);
    title_->setFont(Face::system(15, Face::Weight::semibold));
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    menuButton_ = new CircleIconButton(
        kMenuButtonSide, QColor(0, 0, 0, 0), QColor(255, 255, 255, 26), text("Menu"),
        [this](QPainter& painter, const QRectF& rect) {
            paintSymbol(painter, "ellipsis", rect.adjusted(6, 6, -6, -6),
                        theme_.palette.ink.color(0.8));
        },
        header);
    menuButton_->setAccessibleName(text("Menu"));
    connect(menuButton_, &QAbstractButton::clicked, this, [this] {
        if (!menu_) return;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QPoint corner =
            rtl ? menuButton_->rect().bottomLeft()
                : menuButton_->rect().bottomRight() - QPoint(menu_->sizeHint().width(), 0);
        menu_->popup(menuButton_->mapToGlobal(corner + QPoint(0, 4)));
    });
    headerRow->addWidget(menuButton_);

    notices_ = new NoticeStack(model_, theme_, this);
    console_ = new Console(model_, renaming_, this);

    well_ = new QWidget(this);
    well_->setMinimumHeight(minimumWellHeight);
    auto* wellLayout = new QVBoxLayout(well_);
    wellLayout->setContentsMargins(kWellMargin, 0, kWellMargin, 0);
    // The prompt always takes the dark palette, as its well is dark in either appearance.
    prompt_ = new StartPrompt(
        Desk::theme(), [this] { runStartAction(); }, well_);
    wellLayout->addWidget(prompt_);

    auto* footer = new QWidget(this);
    footer->setFixedHeight(footerHeight);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    runToggle_ = new KnobToggle(theme_.accent(), footer);
    runToggle_->setCheckable(true);
    runToggle_->setFixedSize(KnobToggle::switchSize);
    runToggle_->setToolTip(text("Start or stop sending (Space)"));
    connect(runToggle_, &QAbstractButton::clicked, this, [this] {
        model_.startStop();
        follow();  // a refused start leaves the toggle off
    });
    footerRow->addWidget(runToggle_);
    footerRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(notices_);
    column->addWidget(console_);
    column->addWidget(well_, 1);
    column->addWidget(footer);

    subscriptions_.push_back(model_.isRunning.observe([this] { follow(); }));
    subscriptions_.push_back(model_.blackHoleInstalled.observe([this] { follow(); }));
    subscriptions_.push_back(model_.canInstallDriver.observe([this] { follow(); }));
    subscriptions_.push_back(model_.installingDriver.observe([this] { follow(); }));
    setTheme(theme);
    follow();
}

MainWindow::~MainWindow() = default;

QAbstractButton* MainWindow::runToggle() const {
    return runToggle_;
}

QAbstractButton* MainWindow::menuButton() const {
    return menuButton_;
}

void MainWindow::setMenu(QMenu* menu) {
    menu_ = menu;
}

void MainWindow::setTheme(const Theme& theme) {
    theme_ = theme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme_.palette.shell.color());
    palette.setColor(QPalette::WindowText, theme_.palette.ink.color());
    setPalette(palette);
    update();
}

void MainWindow::follow() {
    const bool needsDriver = !model_.blackHoleInstalled() && model_.canInstallDriver();
    prompt_->setState(needsDriver, model_.installingDriver());
    prompt_->setVisible(!model_.isRunning());
    runToggle_->setChecked(model_.isRunning());
}

void MainWindow::runStartAction() {
    if (!model_.blackHoleInstalled() && model_.canInstallDriver()) {
        model_.installDriver();
    } else {
        model_.startStop();
    }
}

// The console takes what the well leaves: the strips grow with the window, the well keeps its
// least height.
void MainWindow::resizeEvent(QResizeEvent*) {
    const int room = height() - headerHeight - footerHeight - minimumWellHeight - kCardChrome;
    console_->setCardHeight(std::clamp(room, kLeastCard, kTallestCard));
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme_.palette.shell.color());
    // The well belongs to the desk, dark in either appearance (the prompt in it is drawn in
    // the dark palette).
    const QRectF well = QRectF(well_->geometry()).adjusted(kWellMargin, 0, -kWellMargin, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Desk::theme().palette.shell.color());
    painter.drawRoundedRect(well, 18, 18);
}

}  // namespace ondrel
