#include "app/views/main_window/undo_toast.h"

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

}  // namespace

UndoToast::UndoToast(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 4, 0);
    row->setSpacing(6);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(Face::system(12));
    row->addWidget(text_);
    undo_ = new QPushButton(text("Undo"), this);
    undo_->setFlat(true);
    undo_->setCursor(Qt::PointingHandCursor);
    undo_->setFont(Face::system(12, Face::Weight::semibold));
    undo_->setToolTip(text("Undo (Ctrl+Z)"));
    connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
    row->addWidget(undo_);
    setFixedHeight(30);

    timer_.setSingleShot(true);
    timer_.setInterval(lastsMs);
    connect(&timer_, &QTimer::timeout, this, [this] { lapse(); });
    subscriptions_.push_back(model_.lastRemoved.observe([this] {
        // Every removal gets its own 6 s.
        if (model_.lastRemoved()) timer_.start();
        follow();
    }));
    subscriptions_.push_back(model_.rows.observe([this] { follow(); }));
    setTheme(theme);
    if (model_.lastRemoved()) timer_.start();
    follow();
}

UndoToast::~UndoToast() = default;

void UndoToast::setTheme(const Theme& theme) {
    theme_ = theme;
    text_->setStyleSheet(
        QStringLiteral("color: %1;").arg(theme_.palette.ink.color(0.85).name(QColor::HexArgb)));
    undo_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 8px; }")
            .arg(theme_.accent().color().name(QColor::HexArgb)));
    update();
}

void UndoToast::undo() {
    if (!model_.lastRemoved() || !model_.canUndoRemove()) return;
    timer_.stop();
    model_.undoRemove();
}

void UndoToast::lapse() {
    timer_.stop();
    model_.setLastRemoved(std::nullopt);
}

void UndoToast::follow() {
    const auto& removed = model_.lastRemoved();
    if (!removed) {
        timer_.stop();
        hide();
        return;
    }
    text_->setText(QString::fromStdString(trFormat("%@ removed ·", {isolated(removed->name)})));
    undo_->setEnabled(model_.canUndoRemove());
    show();
}

void UndoToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme_.palette.ink.color(0.1), 0.5));
    painter.setBrush(theme_.palette.ink.color(0.06));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0,
                            height() / 2.0);
}

}  // namespace ondrel
