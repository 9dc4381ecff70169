#include "app/views/main_window/held_band.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/model/app_model.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("MainWindow", english);
}

QString rgba(const RGB& ink, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(ink.r).arg(ink.g).arg(ink.b).arg(opacity);
}

}  // namespace

HeldBand::HeldBand(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(30, 8, 24, 8);
    row->setSpacing(10);
    line_ = new QLabel(this);
    line_->setTextFormat(Qt::PlainText);  // the outputs' names come from outside
    line_->setWordWrap(true);
    line_->setFont(Face::system(12));
    row->addWidget(line_, 1);
    notNow_ = new QPushButton(text("Not now"), this);
    connect(notNow_, &QPushButton::clicked, this, [this] { model_.setHeldBandDismissed(true); });
    row->addWidget(notNow_, 0, Qt::AlignVCenter);
    reconnect_ = new QPushButton(text("Reconnect"), this);
    connect(reconnect_, &QPushButton::clicked, this, [this] { model_.reconnectAllHeld(); });
    row->addWidget(reconnect_, 0, Qt::AlignVCenter);

    auto watch = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] { follow(); }));
    };
    watch(model_.rows);
    watch(model_.isRunning);
    watch(model_.heldBandDismissed);
    setTheme(theme);
}

HeldBand::~HeldBand() = default;

bool HeldBand::shows(const AppModel& model) {
    return model.isRunning() && !model.heldSlots().empty() && !model.heldBandDismissed();
}

void HeldBand::setTheme(const Theme& theme) {
    theme_ = theme;
    const RGB ink = theme_.palette.ink;
    line_->setStyleSheet(QStringLiteral("color: %1").arg(rgba(ink, 0.85)));
    const QString button = QStringLiteral(
        "QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
        " padding: 5px 12px; }");
    reconnect_->setStyleSheet(button.arg(rgba(ink, 0.95), rgba(ink, 0.16)));
    notNow_->setStyleSheet(button.arg(rgba(ink, 0.8), rgba(ink, 0.07)));
    follow();
}

void HeldBand::follow() {
    if (!shows(model_)) {
        hide();
        return;
    }
    std::vector<std::string> names;
    for (int slot : model_.heldSlots()) names.push_back(isolated(model_.rowName(slot)));
    line_->setText(QString::fromStdString(
        trFormat("Not reconnected after the restart: %@.", {andList(names)})));
    show();
    update();
}

void HeldBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.palette.priming.color(0.12));
    painter.drawRoundedRect(QRectF(rect()).adjusted(12, 3, -12, -3), 12, 12);
}

}  // namespace ondrel
