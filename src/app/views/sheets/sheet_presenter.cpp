#include "app/views/sheets/sheet_presenter.h"

#include <QLineEdit>

#include "app/model/app_model.h"
#include "app/views/equaliser/equaliser_sheet.h"
#include "app/views/sheets/invite_sheet.h"
#include "app/views/sheets/pairing_sheet.h"
#include "app/views/sheets/password_sheet.h"

namespace ondrel {

SheetPresenter::SheetPresenter(AppModel& model, Host host, QObject* parent)
    : QObject(parent), model_(model), host_(std::move(host)) {
    subscriptions_.push_back(model_.eqTarget.observe([this] { followEqualiser(); }));
    // A prompt's slot follows its receiver id and the rows.
    subscriptions_.push_back(model_.pairingReceiverID.observe([this] { followPairing(); }));
    subscriptions_.push_back(model_.passwordReceiverID.observe([this] { followPassword(); }));
    subscriptions_.push_back(model_.rows.observe([this] {
        followPairing();
        followPassword();
    }));
    followEqualiser();
    followPairing();
    followPassword();
}

SheetPresenter::~SheetPresenter() {
    subscriptions_.clear();
    *alive_ = false;
}

void SheetPresenter::present(QWidget* sheet, bool dimmingCloses, QPointer<QWidget>& slot,
                             std::function<void()> afterwards) {
    slot = sheet;
    QPointer<QWidget>* where = &slot;
    // Whatever sheet holds the slot when the host lets it go is the one that went (a sheet
    // made again in another theme takes over its first one's place).
    host_.present(sheet, dimmingCloses, [alive = std::weak_ptr<bool>(alive_), where, afterwards] {
        if (alive.expired()) return;
        *where = nullptr;
        if (afterwards) afterwards();
    });
}

void SheetPresenter::followEqualiser() {
    const std::optional<EQTarget> target = model_.eqTarget();
    auto* open = static_cast<EqualiserSheet*>(equaliser_.data());
    if (open && (!target || !(open->target() == *target))) {
        host_.dismiss(open);
        equaliser_ = nullptr;
    }
    if (!target || equaliser_) return;
    const Theme theme = host_.theme();
    auto* sheet = new EqualiserSheet(
        model_, *target, theme, EqualiserSheet::colorFor(model_, *target, theme), host_.room());
    // Sent away by the dimming: the model lets the target go as Done would.
    present(sheet, true, equaliser_, [this, alive = std::weak_ptr<bool>(alive_), t = *target] {
        if (alive.expired() || equaliser_) return;
        if (model_.eqTarget() && *model_.eqTarget() == t) model_.setEqTarget(std::nullopt);
    });
}

void SheetPresenter::followPairing() {
    const bool prompt = model_.pairingSlot().has_value();
    if (!prompt && pairing_) {
        host_.dismiss(pairing_);
        pairing_ = nullptr;
    }
    if (prompt && !pairing_)
        present(new PairingSheet(model_, host_.theme(), host_.room()), false, pairing_);
}

void SheetPresenter::followPassword() {
    const bool prompt = model_.passwordSlot().has_value();
    if (!prompt && password_) {
        host_.dismiss(password_);
        password_ = nullptr;
    }
    if (prompt && !password_)
        present(new PasswordSheet(model_, host_.theme(), host_.room()), false, password_);
}

void SheetPresenter::followTheme() {
    if (!host_.replace) return;
    const Theme theme = host_.theme();
    auto swap = [this](QPointer<QWidget>& slot, QWidget* fresh) {
        QWidget* old = slot;
        slot = fresh;
        host_.replace(old, fresh);
    };
    if (auto* open = static_cast<EqualiserSheet*>(equaliser_.data())) {
        const EQTarget target = open->target();
        swap(equaliser_,
             new EqualiserSheet(model_, target, theme,
                                EqualiserSheet::colorFor(model_, target, theme), host_.room()));
    }
    if (pairing_) swap(pairing_, new PairingSheet(model_, theme, host_.room()));
    if (auto* open = static_cast<PasswordSheet*>(password_.data())) {
        auto* fresh = new PasswordSheet(model_, theme, host_.room());
        fresh->field()->setText(open->field()->text());
        swap(password_, fresh);
    }
    if (invite_) {
        auto* fresh = new InviteSheet(model_, theme, host_.room(), {});
        fresh->setOnClose([this, fresh] { host_.dismiss(fresh); });
        swap(invite_, fresh);
    }
}

void SheetPresenter::showInvite() {
    if (invite_) {
        host_.present(invite_, true, {});  // brings it to the top
        return;
    }
    auto* sheet = new InviteSheet(model_, host_.theme(), host_.room(), {});
    sheet->setOnClose([this, sheet] { host_.dismiss(sheet); });
    present(sheet, true, invite_);
}

}  // namespace ondrel
