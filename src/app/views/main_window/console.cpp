#include "app/views/main_window/console.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/app_model.h"
#include "app/model/reference_slot.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/reading_start.h"
#include "app/views/rows/output_strip.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_preset.h"
#include "stagekit/face.h"

namespace ondrel {

namespace {

QString text(const char* english) {
    return QCoreApplication::translate("MainWindow", english);
}

// A name from outside as a menu entry: "&" would otherwise mark a shortcut.
QString menuName(const std::string& name) {
    return QString::fromStdString(name).replace('&', QStringLiteral("&&"));
}

constexpr int kDefaultCard = 380;

}  // namespace

Console::Console(AppModel& model, RenameRequest& renaming, QWidget* parent)
    : QWidget(parent), model_(model), renaming_(renaming) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new DeskCard(kDefaultCard, true, this);
    outer->addWidget(card_);

    auto* inside = new QHBoxLayout(card_->content());
    inside->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(card_->content());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    inside->addWidget(scroll_);

    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);

    DeskMasterStrip::Options options;
    options.openEQ = [this] { model_.setEqTarget(EQTarget::masterEQ()); };
    options.faderHelp = text("Every output, on top of this computer’s volume");
    options.level = [this](double at) {
        double loudest = 0;
        for (int slot = 0; slot < int(model_.rows().size()); ++slot) {
            loudest = std::max(loudest, model_.level(slot, at));
        }
        return loudest;
    };
    options.change = [this](double v) {
        model_.setMasterVolume(v);
        model_.settings().setMasterVolume(v);
        model_.engine().setMasterVolume(v);
    };
    master_ = new DeskMasterStrip(std::move(options), row_);
    spread_ = new DeskSpread;
    master_->setMiddle(spread_);
    rowLayout_->addWidget(master_);

    add_ = new DeskAddSlot(text("Add\nan output"), text("Add an output"), "plus", row_);
    add_->setAccessibleName(text("Add an output"));
    connect(add_, &QAbstractButton::clicked, this, [this] { openAddMenu(); });
    rowLayout_->addWidget(add_);
    rowLayout_->addStretch(1);
    scroll_->setWidget(row_);
    // The card draws the surface; the scroller and its row stay clear (setWidget fills it).
    row_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);

    auto watch = [this](const auto& observed) {
        subscriptions_.push_back(observed.observe([this] { follow(); }));
    };
    watch(model_.rows);
    watch(model_.isRunning);
    watch(model_.masterVolume);
    watch(model_.masterEQ);
    watch(model_.engineDelays);
    follow();
    bringToReadingStart(scroll_, master_);
}

Console::~Console() = default;

void Console::setInvite(std::function<void()> invite) {
    invite_ = std::move(invite);
}

void Console::setCardHeight(int height) {
    card_->setFixedHeight(height + 2 * 20 + 14);
}

void Console::follow() {
    const EQSettings& eq = model_.masterEQ();
    const bool eqOn = eq.enabled && !eq.isFlat();
    master_->setEqOn(eqOn);
    master_->eqKey()->setToolTip(eqOn ? text("Master equaliser · on") : text("Master equaliser"));
    master_->setValue(model_.masterVolume());
    master_->setRunning(model_.isRunning());
    spread_->setMs(model_.spreadMs());
    rebuildStrips();
    const std::optional<int> reference = referenceSlot(model_);
    const std::optional<int> solo = soloSlot(model_);
    for (OutputStrip* strip : strips_) strip->setPlace({strip->slot(), reference, solo});
}

// Strips are made again only when the shown rows change (added, removed, moved); a change
// inside a row redraws the strips that exist.
void Console::rebuildStrips() {
    const std::vector<ShownRow> shown = model_.displayRows();
    std::vector<RowID> ids;
    for (const ShownRow& row : shown) ids.push_back(row.row.id);
    if (ids == shownIDs_) return;
    shownIDs_ = ids;
    for (OutputStrip* strip : strips_) strip->deleteLater();
    for (OutputStrip* strip : strips_) strip->hide();
    strips_.clear();
    const std::optional<int> reference = referenceSlot(model_);
    const std::optional<int> solo = soloSlot(model_);
    int at = rowLayout_->indexOf(add_);
    for (const ShownRow& row : shown) {
        auto* strip =
            new OutputStrip(model_, {row.slot, reference, solo}, stripWidth, renaming_, {}, row_);
        rowLayout_->insertWidget(at++, strip);
        strips_.push_back(strip);
    }
    const bool full = model_.regularRowCount() >= AppModel::maxRegularRows;
    add_->setVisible(!full || invite_);
}

QMenu* Console::makeAddMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const bool full = model_.regularRowCount() >= AppModel::maxRegularRows;
    if (!full) {
        for (const AudioDevice& device : model_.availableDevices()) {
            const std::string uid = device.uid;
            menu->addAction(menuName(device.name), this, [this, uid] { model_.addOutput(uid); });
        }
        for (const AirPlayReceiver& receiver : model_.availableAirPlayReceivers()) {
            const std::string id = receiver.id;
            menu->addAction(menuName(receiver.name), this, [this, id] {
                for (const AirPlayReceiver& r : model_.availableAirPlayReceivers()) {
                    if (r.id == id) return model_.addAirPlayOutput(r);
                }
            });
        }
        for (const CastDevice& device : model_.availableCastDevices()) {
            const std::string id = device.id;
            menu->addAction(menuName(device.name), this, [this, id] {
                for (const CastDevice& d : model_.availableCastDevices()) {
                    if (d.id == id) return model_.addCastOutput(d);
                }
            });
        }
    }
    if (invite_) {
        if (!menu->isEmpty()) menu->addSeparator();
        menu->addAction(text("Invite guests…"), this, [this] {
            if (invite_) invite_();
        });
    }
    if (menu->isEmpty()) {
        menu->addAction(text("No other outputs found"))->setEnabled(false);
    }
    return menu;
}

void Console::openAddMenu() {
    QMenu* menu = makeAddMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    add_->setActive(true);
    connect(menu, &QMenu::aboutToHide, this, [this] { add_->setActive(false); });
    menu->popup(add_->mapToGlobal(QPoint(0, add_->height())));
}

}  // namespace ondrel
