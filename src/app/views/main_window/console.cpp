#include "app/views/main_window/console.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "app/model/app_model.h"
#include "app/model/reference_slot.h"
#include "app/views/kit/desk_keys.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/glyphs.h"
#include "app/views/kit/marquee_text.h"
#include "app/views/kit/reading_start.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/main_window/add_menu_entry.h"
#include "app/views/rows/output_strip.h"
#include "app/views/rows/suggestion_strip.h"
#include "core/engine/multi_output_engine.h"
#include "core/settings/eq_preset.h"
#include "stagekit/face.h"
#include "stagekit/stage_words.h"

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
// The widest a name in the add menu is shown.
constexpr int kLongestName = 260;

// An output's glyph as a menu icon, in the menu's text colour.
QIcon addMenuIcon(const SuggestionStrip::Icon& icon, const QPalette& palette) {
    QPixmap picture(QSize(18, 18) * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::Text);
    if (const auto* kind = std::get_if<DeviceKind>(&icon))
        paintDeviceIcon(painter, *kind, QRectF(0, 0, 18, 18), ink);
    else
        paintSymbol(painter, std::get<std::string>(icon), QRectF(1, 1, 16, 16), ink);
    return QIcon(picture);
}

// The carried strip as it looks on the desk's surface, to follow the pointer.
QPixmap liftedPicture(QWidget* strip) {
    const qreal scale = strip->devicePixelRatioF();
    QPixmap picture(strip->size() * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
        painter.setBrush(QColor(30, 31, 35, 235));
        painter.drawRoundedRect(QRectF(strip->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    strip->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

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
    watch(model_.outputDevices);
    watch(model_.airplayReceivers);
    watch(model_.castDevices);
    follow();
    bringToReadingStart(scroll_, master_);
}

Console::~Console() = default;

void Console::setInvite(std::function<void()> invite) {
    invite_ = std::move(invite);
    follow();
}

void Console::setCardHeight(int height) {
    const int least = leastCardHeight();
    card_->setFixedHeight(std::clamp(height, least, std::max(least, int(tallestCard))) +
                          cardChrome);
}

int Console::leastCardHeight() const {
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int barRoom = bar->isVisibleTo(scroll_) ? bar->sizeHint().height() : 0;
    return std::max(int(leastCard), row_->minimumSizeHint().height() + barRoom);
}

int Console::cardHeight() const {
    return card_->height() - cardChrome;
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
    rebuildSuggestions();
    const bool full = model_.regularRowCount() >= AppModel::maxRegularRows;
    add_->setVisible(!full || invite_);
    const std::optional<int> reference = referenceSlot(model_);
    const std::optional<int> solo = soloSlot(model_);
    for (OutputStrip* strip : strips_) strip->setPlace({strip->slot(), reference, solo});
}

OutputStrip* Console::stripFor(RowID id) const {
    for (size_t i = 0; i < strips_.size() && i < shownIDs_.size(); ++i) {
        if (shownIDs_[i] == id) return strips_[i];
    }
    return nullptr;
}

OutputStrip* Console::carried() const {
    return carried_ ? stripFor(*carried_) : nullptr;
}

// A strip stays the same widget while its row lives, wherever it moves (a carried strip keeps
// the pointer); strips are made for new rows and go with their rows.
void Console::rebuildStrips() {
    const std::vector<ShownRow> shown = model_.displayRows();
    std::vector<RowID> ids;
    for (const ShownRow& row : shown) ids.push_back(row.row.id);
    if (ids == shownIDs_) return;
    std::map<uint64_t, OutputStrip*> existing;
    for (size_t i = 0; i < strips_.size(); ++i) existing[shownIDs_[i].value] = strips_[i];
    const std::optional<int> reference = referenceSlot(model_);
    const std::optional<int> solo = soloSlot(model_);
    std::vector<OutputStrip*> next;
    for (const ShownRow& row : shown) {
        auto found = existing.find(row.row.id.value);
        if (found != existing.end()) {
            OutputStrip* strip = found->second;
            existing.erase(found);
            rowLayout_->removeWidget(strip);
            strip->setPlace({row.slot, reference, solo});
            next.push_back(strip);
            continue;
        }
        const RowID id = row.row.id;
        OutputStrip::Carry hooks;
        hooks.onDrag = [this, id](QPoint at) { carry(id, at); };
        hooks.onDrop = [this, id](QPoint at) { drop(id, at); };
        next.push_back(new OutputStrip(model_, {row.slot, reference, solo}, stripWidth, renaming_,
                                       std::move(hooks), row_));
    }
    for (auto& [id, strip] : existing) {
        if (carried_ && carried_->value == id) endCarry();
        rowLayout_->removeWidget(strip);
        strip->hide();
        strip->deleteLater();
    }
    int at = rowLayout_->indexOf(master_) + 1;
    for (OutputStrip* strip : next) {
        rowLayout_->insertWidget(at++, strip);
        strip->show();
    }
    strips_ = std::move(next);
    shownIDs_ = std::move(ids);
}

// Every output that could be added, local devices first, then AirPlay, then Cast, each with
// the key that tells a suggestion's strip apart.
std::vector<std::pair<SuggestionStrip::Suggestion, std::string>> Console::candidates() {
    std::vector<std::pair<SuggestionStrip::Suggestion, std::string>> list;
    if (model_.regularRowCount() >= AppModel::maxRegularRows) return list;
    for (const AudioDevice& device : model_.availableDevices()) {
        const std::string uid = device.uid;
        const QString kind = Transport::shown(QString::fromStdString(device.transportLabel()));
        list.push_back({{QString::fromStdString(device.name), kind.toUpper(), kind, device.kind(),
                         [this, uid] { model_.addOutput(uid); }},
                        "device:" + uid + ":" + device.name});
    }
    for (const AirPlayReceiver& receiver : model_.availableAirPlayReceivers()) {
        const std::string id = receiver.id;
        list.push_back({{QString::fromStdString(receiver.name), QStringLiteral("AIRPLAY"),
                         QStringLiteral("AirPlay"), std::string("airplayaudio"),
                         [this, id] {
                             for (const AirPlayReceiver& r : model_.availableAirPlayReceivers())
                                 if (r.id == id) return model_.addAirPlayOutput(r);
                         }},
                        "airplay:" + id + ":" + receiver.name});
    }
    for (const CastDevice& device : model_.availableCastDevices()) {
        const std::string id = device.id;
        list.push_back({{QString::fromStdString(device.name), QStringLiteral("CAST"),
                         QStringLiteral("Google Cast"), std::string("tv"),
                         [this, id] {
                             for (const CastDevice& d : model_.availableCastDevices())
                                 if (d.id == id) return model_.addCastOutput(d);
                         }},
                        "cast:" + id + ":" + device.name});
    }
    return list;
}

// Up to three outputs that could be added.
void Console::rebuildSuggestions() {
    std::vector<SuggestionStrip::Suggestion> list;
    std::vector<std::string> keys;
    for (auto& [suggestion, key] : candidates()) {
        list.push_back(std::move(suggestion));
        keys.push_back(std::move(key));
    }
    if (list.size() > size_t(maxSuggestions)) {
        list.resize(maxSuggestions);
        keys.resize(maxSuggestions);
    }
    if (keys == suggestionKeys_) return;
    suggestionKeys_ = keys;
    for (SuggestionStrip* strip : suggestions_) {
        rowLayout_->removeWidget(strip);
        strip->hide();
        strip->deleteLater();
    }
    suggestions_.clear();
    int at = rowLayout_->indexOf(add_);
    for (SuggestionStrip::Suggestion& suggestion : list) {
        auto* strip = new SuggestionStrip(std::move(suggestion), stripWidth, row_);
        rowLayout_->insertWidget(at++, strip);
        strip->show();  // at once, not on the next turn of the loop
        suggestions_.push_back(strip);
    }
}

void Console::carry(RowID id, QPoint globalPos) {
    OutputStrip* strip = stripFor(id);
    if (!strip) return;
    if (carried_ != id) {
        carried_ = id;
        // A picture of the strip follows the pointer; the strip itself stays, faded.
        QWidget* window = this->window();
        grabOffset_ = strip->mapFromGlobal(globalPos);
        if (!ghost_) {
            ghost_ = new QLabel(window);
            ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        ghost_->setPixmap(liftedPicture(strip));
        ghost_->resize(strip->size());
        ghost_->raise();
        ghost_->show();
        strip->setLifted(true);
    }
    if (ghost_) ghost_->move(ghost_->parentWidget()->mapFromGlobal(globalPos) - grabOffset_);
    const bool overWell = overWell_ && overWell_(globalPos);
    if (onWellHover_) onWellHover_(overWell);
    if (overWell) return;
    // Over another strip: the carried one takes its place.
    for (size_t i = 0; i < strips_.size(); ++i) {
        OutputStrip* other = strips_[i];
        if (other == strip) continue;
        const QPoint local = other->mapFromGlobal(globalPos);
        if (local.x() >= 0 && local.x() < other->width()) {
            model_.moveRow(id, shownIDs_[i]);
            return;
        }
    }
}

void Console::drop(RowID id, QPoint globalPos) {
    const bool overWell = overWell_ && overWell_(globalPos);
    endCarry();
    if (!overWell) return;
    // Looked up by id: the row may have moved while it was carried.
    const std::vector<RowState>& rows = model_.rows();
    for (size_t slot = 0; slot < rows.size(); ++slot) {
        if (rows[slot].id == id) return model_.removeOutput(int(slot));
    }
}

void Console::endCarry() {
    if (carried_) {
        if (OutputStrip* strip = stripFor(*carried_)) strip->setLifted(false);
    }
    carried_.reset();
    if (ghost_) ghost_->hide();
    if (onWellHover_) onWellHover_(false);
}

void Console::setWellTest(std::function<bool(QPoint)> overWell) {
    overWell_ = std::move(overWell);
}

void Console::setOnWellHover(std::function<void(bool)> onWellHover) {
    onWellHover_ = std::move(onWellHover);
}

QMenu* Console::makeAddMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    // Each output with its glyph and its kind (two outputs of one name are told apart by it); a
    // long name slides to its end while its entry is the chosen one, whole in its tooltip too.
    const QFontMetricsF metrics(menu->font());
    for (auto& [suggestion, key] : candidates()) {
        const QIcon glyph = addMenuIcon(suggestion.icon, menu->palette());
        QAction* action = nullptr;
        if (metrics.horizontalAdvance(suggestion.name) > kLongestName) {
            auto* entry = new AddMenuEntry(menu, glyph, suggestion.name, suggestion.spokenKind);
            entry->marquee()->setFixedWidth(kLongestName);
            entry->setToolTip(suggestion.name.toHtmlEscaped());
            action = entry;
        } else {
            action = menu->addAction(
                glyph, menuName(suggestion.name.toStdString()) + u'\t' + suggestion.spokenKind);
        }
        connect(action, &QAction::triggered, this, [add = suggestion.add] { add(); });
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
