#include "app/views/menubar/menu_bar_tray.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "app/model/app_model.h"
#include "app/views/menubar/menu_bar_status.h"

namespace ondrel {

namespace TrayPlacement {

QRect panelRect(QSize size, const QRect& icon, QPoint cursor, const QRect& screen) {
    QPoint at;
    if (icon.isValid() && !icon.isEmpty()) {
        at = QPoint(icon.x() + icon.width() / 2 - size.width() / 2, icon.bottom() + 1 + 4);
        // A tray along the bottom of the screen: the panel opens above the icon.
        if (at.y() + size.height() > screen.bottom() + 1) at.setY(icon.top() - 4 - size.height());
    } else {
        at = QPoint(cursor.x() - size.width() / 2, cursor.y() + 4);
        if (at.y() + size.height() > screen.bottom() + 1) at.setY(cursor.y() - 4 - size.height());
    }
    at.setX(std::clamp(at.x(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), screen.top(),
                       std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return QRect(at, size);
}

}  // namespace TrayPlacement

MenuBarTray::MenuBarTray(AppModel& model, Defaults& defaults, Options options)
    : model_(model), defaults_(defaults), options_(std::move(options)) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    togglePanel();
            });
    // The status reads the rows, sending, the spread and what needs attention, which includes
    // whether each AirPlay or Cast row's receiver is still to be found.
    auto watch = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] { follow(); }));
    };
    watch(model_.isRunning);
    watch(model_.rows);
    watch(model_.engineDelays);
    watch(model_.outputDevices);
    watch(model_.airplaySenders);
    watch(model_.castSenders);
    watch(model_.airplayReceivers);
    watch(model_.castDevices);
    watch(model_.mixerStopped);
    watch(model_.mixerSilent);
    follow();
    tray_->show();
}

MenuBarTray::~MenuBarTray() {
    subscriptions_.clear();
    panel_.reset();
}

QIcon MenuBarTray::glyphIcon(StatusGlyph glyph, bool dark) const {
    QIcon icon;
    for (double scale : {1.0, 2.0}) {
        QImage image = StatusGlyphImage::make(glyph, 18, scale);
        // The glyph is black on clear; a dark tray gets it in white.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), dark ? Qt::white : Qt::black);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void MenuBarTray::follow() {
    const MenuBarStatus status = menuBarStatus(model_);
    const bool dark = options_.darkTray ? options_.darkTray() : true;
    if (!iconSet_ || status.glyph != glyph_ || dark != inkedDark_) {
        glyph_ = status.glyph;
        inkedDark_ = dark;
        iconSet_ = true;
        tray_->setIcon(glyphIcon(glyph_, dark));
        ++iconSets_;
    }
    const QString tip = QString::fromStdString(status.spoken) + QStringLiteral("\n") +
                        QString::fromStdString(status.text);
    if (tip != toolTip_) {
        toolTip_ = tip;
        tray_->setToolTip(tip);
        ++toolTipSets_;
    }
}

void MenuBarTray::refreshTheme() {
    follow();
    if (panel_ && options_.theme) panel_->setTheme(options_.theme());
}

bool MenuBarTray::panelOpen() const {
    return panel_ && panel_->isVisible();
}

void MenuBarTray::togglePanel() {
    if (panelOpen())
        closePanel();
    else
        openPanel();
}

void MenuBarTray::closePanel() {
    if (panel_) panel_->hide();
}

void MenuBarTray::openPanel() {
    const Theme theme = options_.theme ? options_.theme() : Theme();
    if (!panel_) {
        MenuBarPanel::Actions actions = options_.actions;
        auto openMain = actions.openMain;
        actions.openMain = [this, openMain] {
            closePanel();
            if (openMain) openMain();
        };
        panel_ = std::make_unique<MenuBarPanel>(model_, defaults_, theme, actions);
        const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
        panel_->setWindowFlags(x11 ? (Qt::Popup | Qt::FramelessWindowHint)
                                   : (Qt::Tool | Qt::FramelessWindowHint));
        panel_->setWindowTitle(QStringLiteral("Ondrel"));
        panel_->installEventFilter(this);
    } else {
        panel_->setTheme(theme);
    }
    panel_->adjustSize();
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QRect placed = TrayPlacement::panelRect(panel_->sizeHint().expandedTo(panel_->size()),
                                                  tray_->geometry(), cursor, area);
    // Wayland places its own windows; elsewhere the panel goes where the rule says.
    if (QGuiApplication::platformName() != QStringLiteral("wayland"))
        panel_->move(placed.topLeft());
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

bool MenuBarTray::eventFilter(QObject* watched, QEvent* event) {
    // Losing activation closes the panel (a popup closes itself on an outside click).
    if (watched == panel_.get() && event->type() == QEvent::WindowDeactivate &&
        panel_->isVisible()) {
        QTimer::singleShot(0, this, [this] {
            // The panel's own menus and notes take the activation for a while: it stays.
            QWidget* popup = QApplication::activePopupWidget();
            const bool ownPopup = popup && popup != panel_.get();
            if (panel_ && !panel_->isActiveWindow() && !ownPopup) closePanel();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ondrel
