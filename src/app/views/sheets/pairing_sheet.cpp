#include "app/views/sheets/pairing_sheet.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/views/kit/buttons.h"
#include "app/views/sheets/sheet_parts.h"
#include "core/airplay/airplay_pairing.h"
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

PairingSheet::PairingSheet(AppModel& model, const Theme& theme, double room, QWidget* parent)
    : PopoverChrome(theme, width, room, corner, parent), model_(model), theme_(theme) {
    setObjectName("pairingSheet");
    const Palette& p = theme_.palette;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    title_ = addTitleRow(*column, theme_, "airplayaudio", 16, content);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    spinner_ = new Spinner(theme_, content);
    statusRow->addWidget(spinner_);
    status_ = label(Face::system(12.5), p.ink.color(), true, content);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);

    field_ = capsuleField(theme_, Face::systemMono(20), text("Code"), content);
    field_->setAlignment(Qt::AlignCenter);
    field_->setAccessibleName(text("Code"));
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    column->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancel_ = quietPill(theme_, text("Cancel"), content);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_.cancelPairing(); });
    buttons->addWidget(cancel_);
    pair_ = accentPill(theme_, text("Pair"), content);
    connect(pair_, &QAbstractButton::clicked, this, [this] { submit(); });
    buttons->addWidget(pair_);
    column->addLayout(buttons);

    content->setFixedWidth(int(width));
    setContent(content);

    const auto follow = [this] { refresh(); };
    subscriptions_.push_back(model_.pairingReceiverName.observe(follow));
    subscriptions_.push_back(model_.pairingAwaitingPIN.observe(follow));
    subscriptions_.push_back(model_.pairingError.observe(follow));
    refresh();
}

PairingSheet::~PairingSheet() = default;

void PairingSheet::refresh() {
    const Palette& p = theme_.palette;
    const std::string name = receiverName(model_.pairingReceiverName());
    title_->setText(q(trFormat("Pair with %@", {name})));
    const std::optional<std::string> error = model_.pairingError();
    const bool awaiting = model_.pairingAwaitingPIN();
    if (error) {
        status_->setText(q(*error));  // the model's text as it stands
        setInk(status_, p.fault.color());
    } else if (awaiting) {
        status_->setText(q(trFormat("Enter the code showing on %@.", {name})));
        setInk(status_, p.ink.color(paper(p, 0.76, 0.64)));
    } else {
        status_->setText(q(trFormat("Ask %@ to show its code…", {name})));
        setInk(status_, p.ink.color(paper(p, 0.76, 0.64)));
    }
    spinner_->setVisible(!error && !awaiting);

    const bool showsField = error.has_value() || awaiting;
    field_->setVisible(showsField);
    pair_->setVisible(showsField);
    // The same digits the pairing run sends: Pair is offered only when there is one to send.
    pair_->setEnabled(!AirPlayPairing::pinDigits(field_->text().toStdString()).empty());
    if (showsField && !fieldShown_) {
        QTimer::singleShot(0, field_, [this] { field_->setFocus(Qt::OtherFocusReason); });
    }
    fieldShown_ = showsField;
}

void PairingSheet::submit() {
    const std::string digits = AirPlayPairing::pinDigits(field_->text().toStdString());
    if (digits.empty()) return;
    field_->clear();
    model_.submitPairingPIN(digits);
}

}  // namespace ondrel
