// The application-wide commands and the settings with their check marks.

#include <QKeySequence>

#include "app/model/app_model.h"
#include "app/palette/catalog_support.h"
#include "app/palette/choice_texts.h"
#include "app/palette/palette_catalog.h"
#include "core/system/localized_text.h"

namespace ondrel {

using catalog::entry;
using catalog::q;
using Section = PaletteItem::Section;

namespace {

const char* styleSymbol(VisualiserStyle style) {
    switch (style) {
        case VisualiserStyle::sheets:
            return "waveform.path";
        case VisualiserStyle::spectrum:
            return "chart.bar.fill";
        case VisualiserStyle::radial:
            return "circle.circle";
        case VisualiserStyle::scope:
            return "waveform.path.ecg";
        case VisualiserStyle::spectrogram:
            return "rectangle.grid.3x2";
        case VisualiserStyle::particles:
            return "sparkles";
        case VisualiserStyle::dolphins:
            return "fish";
    }
    return "waveform.path";
}

QString appearanceTitle(Appearance appearance) {
    switch (appearance) {
        case Appearance::autoMode:
            return q(tr("Appearance: Auto"));
        case Appearance::light:
            return q(tr("Appearance: Light (Bone)"));
        case Appearance::dark:
            return q(tr("Appearance: Dark (Onyx)"));
    }
    return {};
}

}  // namespace

std::vector<PaletteItem> PaletteCatalog::commands() const {
    AppModel* model = &model_;
    const PaletteRoutes routes = routes_;
    std::vector<PaletteItem> items;
    auto add = [&](const char* id, QString title, const char* icon, QStringList keywords,
                   std::function<void()> run) -> PaletteItem& {
        items.push_back(entry(QString::fromLatin1(id), std::move(title), Section::commands, icon,
                              std::move(keywords), std::move(run)));
        return items.back();
    };
    auto showTab = [model](MixerTab tab) { model->setMainTab(tab); };

    if (model_.blackHoleInstalled()) {
        const bool sending = model_.isRunning();
        add("command:run", sending ? q(tr("Pause sync")) : q(tr("Start sync")),
            sending ? "pause.fill" : "play.fill",
            {"start", "stop", "pause", "resume", "play", "run", "sync"},
            [model] { model->startStop(); })
            .shortcut = q(tr("Space", "The space bar, as a shortcut in the command palette"));
    } else if (model_.canInstallDriver()) {
        add("command:driver", q(tr("Install the Ondrel driver")), "arrow.down.circle",
            {"blackhole", "loopback", "setup"}, [model] { model->installDriver(); });
    }
    add("command:outputs", q(tr("Show Outputs")), "hifispeaker.2", {"tab", "speakers"}, [showTab] {
        showTab(MixerTab::outputs);
    }).shortcut = QKeySequence(Qt::CTRL | Qt::Key_1).toString(QKeySequence::NativeText);
    add("command:apps", q(tr("Show Apps")), "square.grid.2x2", {"tab", "mixer", "volume"},
        [showTab] { showTab(MixerTab::apps); })
        .shortcut = QKeySequence(Qt::CTRL | Qt::Key_2).toString(QKeySequence::NativeText);
    add("command:room", q(tr("Open Room")), "circle.dotted.circle",
        {"surround", "pan", "stage", "place"},
        [routes] {
            if (routes.openRoom) routes.openRoom();
        })
        .subtitle = q(tr("Where your speakers stand"));
    add("command:invite", q(tr("Invite guests")), "qrcode",
        {"guest", "share", "link", "qr", "phone"},
        [routes] {
            if (routes.openInvite) routes.openInvite();
        })
        .subtitle = q(tr("Play on a friend's phone"));
    add("command:master-eq", q(tr("Master equaliser…")), "slider.vertical.3",
        {"eq", "tone", "bass", "treble", "master"},
        [model] { model->setEqTarget(EQTarget::masterEQ()); });
    add("command:new-group", q(tr("New group…")), "plus.circle", {"apps", "mixer", "create"},
        [showTab, routes] {
            showTab(MixerTab::apps);
            if (routes.openGroupSheet) routes.openGroupSheet(GroupSheetRequest::makeNew());
        });
    if (mixerPermissionMissing())
        add("command:allow-mixer", q(tr("Allow Ondrel to change app volumes")), "lock.open",
            {"permission", "apps", "mixer"}, [model] { requestMixerPermission(*model); });
    auto settingsOn = [routes](SettingsTab tab) {
        return [routes, tab] {
            if (routes.openSettings) routes.openSettings(tab);
        };
    };
    add("command:pair-iphone", q(tr("Pair an iPhone")), "iphone", {"remote", "phone", "ios"},
        settingsOn(SettingsTab::iphone))
        .subtitle = q(tr("Ondrel Remote"));
    add("command:settings", q(tr("Settings…")), "gearshape", {"preferences", "options"},
        settingsOn(SettingsTab::general));
    add("command:about", q(tr("About Ondrel")), "info.circle", {"version"},
        settingsOn(SettingsTab::about));
    // Distributions update the application: the updater can never check, so it has no item.
    add("command:quit", q(tr("Quit Ondrel")), "power", {"exit", "close"}, [model] {
        if (model->seams().terminate) model->seams().terminate();
    });
    return items;
}

std::vector<PaletteItem> PaletteCatalog::settings() const {
    AppModel* model = &model_;
    std::vector<PaletteItem> items;
    auto add = [&](QString id, QString title, const char* icon, QStringList keywords, bool checked,
                   std::function<void()> run) -> PaletteItem& {
        items.push_back(entry(std::move(id), std::move(title), Section::settings, icon,
                              std::move(keywords), std::move(run)));
        items.back().checked = checked;
        return items.back();
    };

    for (Appearance appearance : allAppearances())
        add(QStringLiteral("setting:appearance:") + rawValue(appearance),
            appearanceTitle(appearance), "circle.lefthalf.filled",
            {"theme", "mode", "colour", "color"}, model_.appearance() == appearance,
            [model, appearance] { model->setAppearance(appearance); });

    const bool hidden = model_.visualiserHidden();
    add("setting:visualiser:none", q(tr("Visualiser: None")), "eye.slash",
        {"well", "waveform", "hide"}, hidden, [model] {
            if (!model->visualiserHidden()) model->toggleVisualiser();
        });
    for (VisualiserStyle style : allVisualiserStyles())
        add(QStringLiteral("setting:visualiser:") + rawValue(style),
            q(trFormat("Visualiser: %@", {ChoiceTexts::name(style).toStdString()})),
            styleSymbol(style), {"well", "waveform"}, !hidden && model_.visualiserStyle() == style,
            [model, style] {
                model->setVisualiserStyle(style);
                if (model->visualiserHidden()) model->toggleVisualiser();
            })
            .subtitle = ChoiceTexts::tooltip(style);

    for (PlaybackMode mode : allPlaybackModes())
        add(QStringLiteral("setting:speakers:") + rawValue(mode),
            q(trFormat("Speakers: %@", {ChoiceTexts::name(mode).toStdString()})),
            mode == PlaybackMode::together ? "metronome" : "bolt", {"playback", "mode", "latency"},
            model_.playbackMode() == mode, [model, mode] { model->setPlaybackMode(mode); })
            .subtitle = ChoiceTexts::meaning(mode);
    if (model_.playbackMode() == PlaybackMode::instant)
        add("setting:sync-slow", q(tr("Keep slower speakers in sync")), "tortoise",
            {"instant", "latency"}, model_.syncSlowSpeakers(),
            [model] { model->setSyncSlowSpeakers(!model->syncSlowSpeakers()); });
    add("setting:menu-bar", q(tr("Show in menu bar")), "menubar.rectangle", {"status", "icon"},
        model_.showInMenuBar(), [model] { model->setShowInMenuBar(!model->showInMenuBar()); })
        .subtitle = q(tr("Keep a status item for quick access"));
    add("setting:login", q(tr("Open at login")), "person.crop.circle.badge.checkmark",
        {"startup", "launch"}, model_.openAtLogin(),
        [model] { model->setOpenAtLogin(!model->openAtLogin()); })
        .subtitle = q(tr("Start automatically, paused"));
    return items;
}

}  // namespace ondrel
