#include "app/views/apps/app_strip.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/model/app_model.h"
#include "app/views/apps/app_icon_view.h"
#include "app/views/apps/mixer_parts.h"
#include "app/views/kit/desk_fader.h"
#include "app/views/kit/desk_strip.h"
#include "app/views/kit/desk_texts.h"
#include "app/views/kit/interaction.h"
#include "app/views/kit/symbol_paths.h"
#include "app/views/kit/text_line.h"
#include "app/views/rows/context_menu_host.h"
#include "app/views/rows/strip_parts.h"
#include "core/mixer/mixer_texts.h"
#include "core/system/localized_text.h"
#include "stagekit/face.h"
#include "uikit/blur.h"
#include "uikit/kit_accessible.h"

namespace ondrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const RGB kInk{246, 246, 248};
const QColor kMutedName(255, 138, 128);

class TileAccessible : public QAccessibleWidget {
  public:
    explicit TileAccessible(AppTile* tile)
        : QAccessibleWidget(tile, QAccessible::CheckBox), tile_(tile) {}
    QStringList actionNames() const override {
        return QStringList{toggleAction(), tile_->soloActionName()};
    }
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction())
            tile_->click();
        else if (name == tile_->soloActionName())
            tile_->solo();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    AppTile* tile_;
};

QAccessibleInterface* tileFactory(const QString&, QObject* object) {
    if (auto* tile = dynamic_cast<AppTile*>(object)) return new TileAccessible(tile);
    return nullptr;
}

}  // namespace

// ---- AppTile ------------------------------------------------------------------------------------

AppTile::AppTile(AppModel& model, std::function<void()> solo, QWidget* parent)
    : QAbstractButton(parent), model_(model), solo_(std::move(solo)) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(tileFactory);
    }
    setCheckable(true);
    // Room for the ring (3.5 px beyond the tile) and the badge (7 px beyond its corner).
    setFixedSize(AppStrip::tileSize + 14, AppStrip::tileSize + 14);
    clickable(this, true);
    press_.reset(1);
    connect(this, &QAbstractButton::pressed, this, [this] { press(true); });
    connect(this, &QAbstractButton::released, this, [this] { press(false); });
}

AppTile::~AppTile() {
    FrameClock::shared().unsubscribe(this);
}

// Pressing shrinks the tile a little and letting go brings it back, on a quick bouncy spring.
void AppTile::press(bool down) {
    press_.setTarget(down ? 0.92 : 1.0);
    if (!Motion::animationsOn()) {
        press_.reset(press_.target());
        FrameClock::shared().unsubscribe(this);
        update();
        return;
    }
    if (FrameClock::shared().subscribed(this)) return;
    double last = FrameClock::shared().now();
    FrameClock::shared().subscribe(this, [this, last](double now) mutable {
        press_.step(now - last);
        last = now;
        if (press_.settled()) {
            press_.reset(press_.target());
            FrameClock::shared().unsubscribe(this);
        }
        update();
    });
}

void AppTile::setApp(const std::string& id, const Look& look) {
    // Muting and soloing ease out; the first look of an app is shown as it is.
    const double seconds = placed_ && id == id_ ? lookSeconds : 0.0;
    id_ = id;
    look_ = look;
    placed_ = true;
    mutedLook_.setTarget(look.muted ? 1.0 : 0.0, seconds);
    soloedLook_.setTarget(look.soloed ? 1.0 : 0.0, seconds);
    update();
}

void AppTile::settle() {
    mutedLook_.finish();
    soloedLook_.finish();
    placed_ = false;
}

bool AppTile::hitButton(const QPoint& pos) const {
    return QRect(7, 7, AppStrip::tileSize, AppStrip::tileSize).contains(pos);
}

void AppTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The tile changes only with the app, its look and the press: a console of held strips
    // lays the same picture again.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double muted = mutedLook_.value();
    const double soloed = soloedLook_.value();
    QByteArray key = pictureKey(muted, soloed, look_.playing, look_.hue, press_.value(), rtl);
    key.append(id_.data(), qsizetype(id_.size()));
    picture_.paint(painter, size(), key, [this, rtl, muted, soloed](QPainter& painter) {
        paintTile(painter, rtl, muted, soloed);
    });
}

// `muted` and `soloed` say how far the tile shows each, 0 … 1, while its look eases.
void AppTile::paintTile(QPainter& painter, bool rtl, double muted, double soloed) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(7, 7, AppStrip::tileSize, AppStrip::tileSize);
    const double scale = press_.value();
    painter.translate(tile.center());
    painter.scale(scale, scale);
    painter.translate(-tile.center());
    if (soloed < 1) {
        // The tile's soft shadow, the same for every tile: drawn once, then reused. The ring
        // takes its place.
        const QRectF shadow = tile.translated(0, 2).adjusted(-3, -3, 3, 3);
        painter.save();
        painter.setOpacity(1 - soloed);
        paintCachedLayer(painter, shadow.topLeft(), shadow.size(), QStringLiteral("apptileshadow"),
                         [&](QPainter& p) {
                             p.translate(-shadow.topLeft());
                             p.setPen(Qt::NoPen);
                             p.setBrush(QColor(0, 0, 0, 30));
                             for (int i = 1; i <= 3; ++i) {
                                 p.drawRoundedRect(tile.translated(0, 2).adjusted(-i, -i, i, i),
                                                   9 + i, 9 + i);
                             }
                         });
        painter.restore();
    }
    // Full colour while it plays; dulled (opacity 0.55, saturation 0.35) while silent and
    // (0.5, 0.35) while muted.
    const double plain = look_.playing ? 1.0 : 0.55;
    const double opacity = plain + (0.5 - plain) * muted;
    const double dull = look_.playing ? muted : 1.0;
    auto icon = [&](QPainter& p, bool desaturated) {
        AppIcons::paint(p, tile, model_, id_, Desk::theme(), desaturated);
    };
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(tile, 9, 9);
    painter.setClipPath(clip);
    painter.setOpacity(opacity);
    if (dull <= 0 || dull >= 1) {
        icon(painter, dull >= 1);
    } else {
        // On the way between: the dull copy over the coloured one, then laid at the opacity.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage layer((tile.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QPainter inside(&layer);
        inside.setRenderHint(QPainter::Antialiasing);
        inside.translate(-tile.topLeft());
        icon(inside, false);
        inside.setOpacity(dull);
        icon(inside, true);
        inside.end();
        painter.drawImage(tile.topLeft(), layer);
    }
    painter.restore();
    if (soloed > 0) {
        const QRectF ring = tile.adjusted(-3.5, -3.5, 3.5, 3.5);
        painter.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            painter.setBrush(look_.hue.color(0.5 / (i * 3.0) * soloed));
            painter.drawRoundedRect(ring.adjusted(-i, -i, i, i), 12.5 + i, 12.5 + i);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(look_.hue.color(soloed), 1.5));
        painter.drawRoundedRect(ring.adjusted(0.75, 0.75, -0.75, -0.75), 11.75, 11.75);
    }
    if (muted > 0) {
        // A red disc in a dark ring, standing 7 px out of the tile's trailing bottom corner.
        const QPointF centre = rtl ? tile.bottomLeft() + QPointF(-7 + 11, 7 - 11)
                                   : tile.bottomRight() + QPointF(7 - 11, 7 - 11);
        const QRectF badge(centre.x() - 11, centre.y() - 11, 22, 22);
        auto draw = [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(20, 21, 24));
            p.drawEllipse(badge);
            p.setBrush(QColor(255, 105, 97));
            p.drawEllipse(badge.adjusted(2, 2, -2, -2));
            paintSymbol(p, "speaker.slash.fill", badge.adjusted(6.5, 6.5, -6.5, -6.5),
                        QColor(26, 4, 4));
        };
        if (muted >= 1)
            draw(painter);
        else
            paintTranslucent(painter, badge, muted, draw);
    }
}

// ---- AppStrip ---------------------------------------------------------------------------------

RGB AppStrip::hue(int index) {
    return Desk::theme().hue(index);
}

double AppStrip::columnOpacity(bool held, bool playing) {
    return held ? 0.36 : playing ? 1.0 : 0.62;
}

AppStrip::AppStrip(AppModel& model, const std::string& id, int index, QWidget* parent)
    : QWidget(parent), model_(model), id_(id), index_(index) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    column_ = new DeskColumn(120, this);
    outer->addWidget(column_);
    QVBoxLayout* column = column_->column();
    tile_ = new AppTile(
        model_, [this] { toggleSolo(); }, column_);
    connect(tile_, &QAbstractButton::clicked, this, [this] {
        tile_->setChecked(model_.mixer().isMuted(id_));
        model_.toggleAppMute(id_);
    });
    column->addSpacing(-7);  // the tile's own room for its ring
    column->addWidget(tile_, 0, Qt::AlignHCenter);
    column->addSpacing(8 - 7);
    name_ = new LineLabel(column_);
    name_->setFont(Face::system(11, Face::Weight::medium));
    name_->setAlignment(Qt::AlignCenter);
    hideFromAccessibility(name_);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // The fader and its meter read left to right in every language.
    auto* pair = new QWidget(column_);
    pair->setLayoutDirection(Qt::LeftToRight);
    auto* faderRow = new QHBoxLayout(pair);
    faderRow->setContentsMargins(0, 0, 0, 0);
    faderRow->setSpacing(6);
    DeskFader::Options fader;
    fader.width = 52;
    fader.color = hue(index);
    fader.change = [this](double v) { model_.setAppLevel(id_, v); };
    fader.onMute = [this] { model_.toggleAppMute(id_); };
    fader_ = new DeskFader(std::move(fader), pair);
    fader_->setRunning(true);
    // App meters stay parked: the mixer does not measure the apps.
    meter_ = new StripMeter([](double) { return 0.0; }, pair);
    meter_->setRunning(false);
    faderRow->addStretch(1);
    faderRow->addWidget(fader_);
    faderRow->addWidget(meter_);
    faderRow->addStretch(1);
    column->addWidget(pair, 1);
    column->addSpacing(4);
    readout_ = new LineLabel(column_);
    readout_->setFont(Face::systemMono(11, Face::Weight::medium));
    readout_->setAlignment(Qt::AlignCenter);
    hideFromAccessibility(readout_);
    readout_->setColor(kInk.color(0.7));
    column->addWidget(readout_, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    ContextMenuHost::Options menu;
    menu.makeMenu = [this](QWidget* parent) { return makeMenu(parent); };
    menu.passThrough = tile_;
    menu.onPassThrough = [this] { toggleSolo(); };
    menuHost_ = new ContextMenuHost(this, std::move(menu));
}

AppStrip::~AppStrip() = default;

void AppStrip::toggleSolo() {
    const std::optional<std::string> soloed = model_.soloedApp();
    model_.setSoloedApp(soloed == id_ ? std::nullopt : std::optional<std::string>(id_));
}

void AppStrip::setIndex(int index) {
    index_ = index;
    fader_->setColor(hue(index));
}

void AppStrip::setWidth(double width) {
    const int whole = int(width);
    setFixedWidth(whole);
    column_->setFixedWidth(whole);
    const QString name = q(model_.appName(id_));
    name_->setFixedWidth(std::max(whole - 10, 0));
    name_->setText(
        QFontMetrics(name_->font()).elidedText(name, Qt::ElideRight, std::max(whole - 10, 0)));
}

void AppStrip::refresh(double width, bool playing) {
    const std::string& id = id_;
    playing_ = playing;
    const MixerSettings& mixer = model_.mixer();
    const std::string name = model_.appName(id);
    const bool ownMute = mixer.isMuted(id);
    const std::optional<MixerGroup> groupMute = mixer.mutingGroup(id);
    const bool muted = ownMute || groupMute.has_value();
    const std::optional<std::string> soloedApp = model_.soloedApp();
    const bool soloed = soloedApp == id;
    const bool held = soloedApp.has_value() && !soloed;
    const bool lit = !muted && playing && !held;
    const double level = mixer.level(id);
    const bool unavailable = model_.mixerUnavailable().contains(id);
    const RGB color = hue(index_);

    setWidth(width);
    column_->setOpacity(columnOpacity(held, playing));
    column_->setDesaturated(held);
    setAccessibleName(q(name));

    tile_->setApp(id, {muted, soloed, playing, color});
    tile_->setChecked(ownMute);
    const std::string isolatedName = isolated(name);
    const char* help = !ownMute ? (soloed ? "Mute %@ · right-click to bring the others back"
                                          : "Mute %@ · right-click to hear only this")
                                : (soloed ? "Unmute %@ · right-click to bring the others back"
                                          : "Unmute %@ · right-click to hear only this");
    tile_->setToolTip(q(trFormat(help, {isolatedName})));
    tile_->setAccessibleName(q(trFormat("Mute %@", {name})));
    tile_->setSoloActionName(soloed ? q(ondrel::tr("Bring the others back"))
                                    : q(trFormat("Hear only %@", {name})));

    name_->setColor(muted ? QColor(kMutedName.red(), kMutedName.green(), kMutedName.blue(), 230)
                          : kInk.color(lit ? 0.9 : 0.5));
    std::vector<std::string> state{name, model_.levelArithmetic(id)};
    if (!ownMute) {
        if (groupMute)
            state.push_back(trFormat("muted by %@", {isolated(groupMute->name)}));
        else if (held)
            state.push_back(ondrel::tr("held by a solo"));
        else
            state.push_back(playing ? ondrel::tr("playing") : ondrel::tr("idle"));
    }
    if (unavailable) state.push_back(MixerUnavailableCopy::note());
    std::string line = state[0];
    for (size_t i = 1; i < state.size(); ++i) line += " · " + state[i];
    name_->setToolTip(q(line));

    fader_->setValue(level);
    fader_->setLit(lit);
    fader_->setEnabled(!unavailable);
    fader_->setAccessibleName(q(trFormat("%@ volume", {name})));
    fader_->setToolTip(unavailable ? q(MixerUnavailableCopy::tooltip())
                                   : q(model_.levelArithmetic(id)));
    std::vector<std::string> spoken{Desk::spokenDb(level).toStdString()};
    if (ownMute) spoken.push_back(ondrel::tr("muted"));
    if (std::optional<AppNote> note = MixerParts::appNote(model_, id)) spoken.push_back(note->text);
    if (held) spoken.push_back(ondrel::tr("held by a solo"));
    std::string joined = spoken[0];
    for (size_t i = 1; i < spoken.size(); ++i) joined += ", " + spoken[i];
    fader_->setAccessibleDescription(unavailable ? q(trFormat("%@, not adjustable", {joined}))
                                                 : q(joined));
    meter_->setColor(color);
    readout_->setText(Desk::db(level));
}

QMenu* AppStrip::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QMenu* groups = menu->addMenu(q(ondrel::tr("Groups")));
    const std::string id = id_;
    for (const MixerGroup& group : model_.mixer().groups) {
        // Group names are the user's own: shown as they stand ("&" doubled for the menu).
        QString title = q(MixerTexts::groupName(group));
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = groups->addAction(title);
        item->setCheckable(true);
        const bool shownChecked = MixerSettings::members(group).contains(id);
        item->setChecked(shownChecked);
        const std::string groupID = group.id;
        // Does what the check mark shown promised (a checked item takes the app out, an
        // unchecked one puts it in), to the group's members as they are when chosen: a change
        // made meanwhile (the phone, the palette, another window) is kept, and a group gone by
        // then is left alone.
        QObject::connect(item, &QAction::triggered, menu, [this, groupID, id, shownChecked] {
            const std::optional<MixerGroup> now = model_.mixer().group(groupID);
            if (!now) return;
            std::set<std::string> members = MixerSettings::members(*now);
            if (shownChecked)
                members.erase(id);
            else
                members.insert(id);
            model_.setGroupMembers(groupID, members);
        });
    }
    groups->setEnabled(!model_.mixer().groups.empty());
    if (!playing_ && model_.mixer().apps.contains(id) && id != MixerSource::airplay) {
        menu->addSeparator();
        QString title = q(trFormat("Forget %@", {isolated(model_.appName(id))}));
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QObject::connect(menu->addAction(title), &QAction::triggered, menu,
                         [this, id] { model_.forgetApp(id); });
    }
    return menu;
}

}  // namespace ondrel
