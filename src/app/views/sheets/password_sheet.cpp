#include "app/views/sheets/password_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/views/kit/buttons.h"
#include "app/views/sheets/sheet_parts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"

namespace ondrel {

using namespace SheetParts;

namespace {

QString q(const std::string& value) {
    return QString::fromStdString(value);
}

QString text(const char* english) {
    return QCoreApplication::translate("Sheets", english);
}

}  // namespace

PasswordSheet::PasswordSheet(AppModel& model, const Theme& theme, double room, QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent), model_(model), theme_(theme) {
    setObjectName("passwordSheet");
    const Palette& p = theme_.palette;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    title_ = addTitleRow(*column, theme_, "lock.fill", 15, content);

    explanation_ = label(Face::system(12.5), p.ink.color(), true, content);
    column->addWidget(explanation_);

    field_ = capsuleField(theme_, Face::systemMono(16), text("Password"), content);
    field_->setEchoMode(QLineEdit::Password);
    field_->setAccessibleName(text("Password"));
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    column->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancel_ = quietPill(theme_, text("Cancel"), content);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        field_->clear();
        model_.cancelPassword();  // nothing is stored; the host removes the card
    });
    buttons->addWidget(cancel_);
    connect_ = accentPill(theme_, text("Connect"), content);
    connect(connect_, &QAbstractButton::clicked, this, [this] { submit(); });
    buttons->addWidget(connect_);
    column->addLayout(buttons);

    content->setFixedWidth(int(width));
    setContent(content);

    const auto follow = [this] { refresh(); };
    subscriptions_.push_back(model_.passwordReceiverName.observe(follow));
    subscriptions_.push_back(model_.passwordRejected.observe(follow));
    refresh();
}

PasswordSheet::~PasswordSheet() = default;

void PasswordSheet::showEvent(QShowEvent* event) {
    PopoverChrome::showEvent(event);
    QTimer::singleShot(0, field_, [this] { field_->setFocus(Qt::OtherFocusReason); });
}

void PasswordSheet::refresh() {
    const Palette& p = theme_.palette;
    title_->setText(
        q(trFormat("%@ requires a password", {receiverName(model_.passwordReceiverName())})));
    if (model_.passwordRejected()) {
        explanation_->setText(text("It refused the password saved here. Enter the current one."));
        setInk(explanation_, p.fault.color());
    } else {
        explanation_->setText(
            text("It is the AirPlay password set on that device. It is kept in your keyring."));
        setInk(explanation_, p.ink.color(paper(p, 0.76, 0.64)));
    }
    connect_->setEnabled(!field_->text().isEmpty());
}

void PasswordSheet::submit() {
    const QString password = field_->text();
    if (password.isEmpty()) return;
    // Passed as typed: no trimming, no length check.
    field_->clear();
    model_.submitPassword(password.toStdString());
}

}  // namespace ondrel
