#include "app/shell/app_shell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "app/calibration/calibrator.h"
#include "app/model/app_model.h"
#include "app/remote/remote_host.h"
#include "app/shell/accessibility_follower.h"
#include "app/shell/color_scheme.h"
#include "app/shell/icon_artwork.h"
#include "app/shell/mixer_tabs.h"
#include "app/shell/resource_folder.h"
#include "app/shell/shell_rules.h"
#include "app/shell/single_instance.h"
#include "app/shell/translations.h"
#include "app/system/move_to_applications.h"
#include "app/views/calibration/calibration_presenter.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/menubar/menu_bar_tray.h"
#include "app/views/palette/window_cards.h"
#include "app/views/remote_pairing/remote_pairing_panel.h"
#include "app/views/room/room_window.h"
#include "app/views/sheets/sheet_presenter.h"
#include "core/nowplaying/now_playing.h"
#include "core/settings/settings.h"
#include "core/system/localized_text.h"
#include "core/system/login_item.h"
#include "platform/audio/linux/pulse_audio_system.h"
#include "platform/defaults/standard_defaults.h"
#include "platform/desktop/dark_frame.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/dispatch/qt/qt_dispatcher.h"
#include "platform/files/user_folders.h"
#include "platform/keychain/linux/secret_service_keychain.h"
#include "platform/process/relaunch.h"
#include "stagekit/app_language.h"
#include "stagekit/face.h"

namespace ondrel {

#ifndef ONDREL_VERSION_TEXT
#define ONDREL_VERSION_TEXT ""
#endif

namespace {

// The calibration sheet on the window's sheet host while the model holds a Calibrator.
void showCalibrationSheets(AppModel& model, MainWindow& window, std::function<Theme()> theme) {
    SheetHost* sheets = window.sheets();
    CalibrationPresenter::Host host;
    host.present = [sheets](QWidget* sheet, std::function<void()> dismissed) {
        sheets->present(sheet, /*dimmingCloses=*/true, std::move(dismissed));
    };
    host.dismiss = [sheets](QWidget* sheet) { sheets->dismiss(sheet); };
    host.theme = std::move(theme);
    host.room = [sheets] { return static_cast<double>(sheets->room()); };
    new CalibrationPresenter(model, std::move(host), &window);
}

// The equaliser, the AirPlay prompts and the invite card on the window's sheet host.
void showModelSheets(AppModel& model, MainWindow& window, std::function<Theme()> theme) {
    SheetHost* sheets = window.sheets();
    SheetPresenter::Host host;
    host.present = [sheets](QWidget* sheet, bool dimmingCloses, std::function<void()> dismissed) {
        sheets->present(sheet, dimmingCloses, std::move(dismissed));
    };
    host.dismiss = [sheets](QWidget* sheet) { sheets->dismiss(sheet); };
    host.theme = std::move(theme);
    host.room = [sheets] { return static_cast<double>(sheets->room()); };
    host.replace = [sheets](QWidget* old, QWidget* sheet) { sheets->replace(old, sheet); };
    auto* presenter = new SheetPresenter(model, std::move(host), &window);
    window.setInvite([presenter] { presenter->showInvite(); });
    window.onThemeChange(presenter, [presenter] { presenter->followTheme(); });
}

QString text(const char* english) {
    return QCoreApplication::translate("AppShell", english);
}

// The move offer's question: the action, or "Not Now".
bool askToMove(const std::string& title, const std::string& text, const std::string& action) {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Ondrel"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(text));
    QPushButton* act = box.addButton(QString::fromStdString(action), QMessageBox::AcceptRole);
    box.addButton(QString::fromStdString(ondrel::tr("Not Now")), QMessageBox::RejectRole);
    box.setDefaultButton(act);
    box.exec();
    return box.clickedButton() == act;
}

void reportMoveFailure(const std::string& text) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Ondrel"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(MoveToApplications::failureTitle()));
    box.setInformativeText(QString::fromStdString(text));
    box.addButton(QString::fromStdString(ondrel::tr("OK")), QMessageBox::AcceptRole);
    box.exec();
}

// Restores the previous dispatcher when the shell's run ends.
struct InstalledDispatcher {
    explicit InstalledDispatcher(Dispatcher& d) { setDispatcher(&d); }
    ~InstalledDispatcher() { setDispatcher(nullptr); }
};

}  // namespace

// ---- the shell -----------------------------------------------------------------------------

AppShell::AppShell(AppModel& model, Environment environment)
    : model_(model), environment_(std::move(environment)) {
    colorScheme_ = std::make_unique<ColorSchemeWatcher>(
        environment_.sessionBus.value_or(QDBusConnection::sessionBus()), [this] {
            if (auto* window = mainWindow()) window->setTheme(theme());
            if (tray_) tray_->refreshTheme();
        });
    DesktopSettings* desktop = environment_.desktopSettings;
    if (!desktop) {
        portalSettings_ = std::make_unique<PortalDesktopSettings>(
            environment_.sessionBus.value_or(QDBusConnection::sessionBus()),
            accessibilityNamespaces());
        desktop = portalSettings_.get();
    }
    accessibility_ = std::make_unique<AccessibilityFollower>(*desktop);
    scenes_["main"].make = [this]() -> QWidget* {
        auto* window = new MainWindow(model_, theme());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->installEventFilter(this);
        showCalibrationSheets(model_, *window, [this] { return theme(); });
        installMixerTabs(model_, *window, [this] { return theme(); });
        showModelSheets(model_, *window, [this] { return theme(); });
        return window;
    };
    // The room window: one instance, raised when opened again; always dark.
    scenes_["room"].make = [this]() -> QWidget* {
        auto* window = new RoomWindow(model_);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->installEventFilter(this);
        return window;
    };
    menu_ = new QMenu();
    buildCommands();
    if (auto* window = mainWindow()) window->setMenu(menu_);
    subscriptions_.push_back(model_.mainTab.observe([this] { followTab(); }));
    subscriptions_.push_back(model_.visualiserHidden.observe([this] { followTab(); }));
    subscriptions_.push_back(model_.appearance.observe([this] {
        if (auto* window = mainWindow()) window->setTheme(theme());
        if (tray_) tray_->refreshTheme();
    }));
    subscriptions_.push_back(model_.showInMenuBar.observe([this] { followMenuBar(); }));
    followTab();
    followMenuBar();
}

AppShell::~AppShell() {
    accessibility_.reset();
    tray_.reset();
    for (auto& [id, scene] : scenes_) delete scene.widget;
    delete menu_;
}

Theme AppShell::theme() const {
    return Theme::forAppearance(model_.appearance(), colorScheme_->systemDark());
}

QWidget* AppShell::scene(const QString& id) const {
    auto found = scenes_.find(id);
    return found == scenes_.end() ? nullptr : found->second.widget;
}

QWidget* AppShell::openScene(const QString& id) {
    auto found = scenes_.find(id);
    if (found == scenes_.end()) return nullptr;
    Scene& s = found->second;
    if (!s.widget) {
        s.widget = s.make();
        if (id == "main") {
            auto* window = static_cast<MainWindow*>(s.widget);
            window->setMenu(menu_);
            // The header's Room button shows once there is a room window to open.
            if (scenes_.count("room")) window->setOpenRoom([this] { openScene("room"); });
            attachCards(*window);
            s.widget->addActions(menu_->actions());
            s.widget->addAction(commands_.at("startStop"));
        } else if (id == "room") {
            // The window commands (Ctrl+W, Ctrl+Q, ...) work here as in the main window.
            s.widget->addActions(menu_->actions());
        }
    }
    if (id == "room") {
        // Always dark, its frame too where the app draws that.
        showWithDarkFrame([&s] { s.widget->show(); });
    } else {
        s.widget->show();
    }
    // show() leaves a minimised window minimised, and an unmapped window takes no activation.
    if (s.widget->isMinimized())
        s.widget->setWindowState((s.widget->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowActive);
    s.widget->raise();
    s.widget->activateWindow();
    return s.widget;
}

void AppShell::attachCards(MainWindow& window) {
    WindowCards::Services services;
    services.settings.defaults = environment_.defaults;
    services.settings.remote = environment_.remote;
    services.settings.version = QStringLiteral(ONDREL_VERSION_TEXT);
    services.settings.trayAvailable = [this] { return environment_.trayAvailable; };
    // Restart: a shell left behind starts this program again once this process has gone.
    services.settings.relaunch = [this] {
        if (startAfterExit(currentProcessId(), relaunchTarget())) model_.seams().terminate();
    };
    if (scenes_.count("room")) services.openRoom = [this] { openScene("room"); };
    services.openGroupSheet = [target = &window](const GroupSheetRequest& request) {
        openGroupSheet(*target, request);
    };
    new WindowCards(window, model_, std::move(services));
}

MainWindow* AppShell::mainWindow() const {
    return static_cast<MainWindow*>(scene("main"));
}

void AppShell::showAtLaunch() {
    if (ShellRules::startsHidden(environment_.loginLaunch, model_.showInMenuBar(),
                                 environment_.trayAvailable)) {
        return;
    }
    QWidget* window = openScene("main");
    // After the first layout and paint; sending (when asked for) starts after the picture.
    QTimer::singleShot(environment_.screenshotPath ? 300 : 0, window, [this] {
        writeScreenshot();
        if (environment_.sendAtStart) sendAtStart();
    });
}

void AppShell::sendAtStart() {
    if (model_.isRunning()) return;
    if (model_.blackHoleInstalled() || !model_.canInstallDriver()) {
        model_.startStop();
        return;
    }
    model_.installDriver();
    sendOnceInstalled_ = true;
    subscriptions_.push_back(model_.blackHoleInstalled.observe([this] {
        if (!sendOnceInstalled_ || !model_.blackHoleInstalled()) return;
        sendOnceInstalled_ = false;
        if (!model_.isRunning()) model_.startStop();
    }));
}

void AppShell::buildCommands() {
    auto add = [this](const QString& name, const QString& title, const QKeySequence& keys) {
        auto* action = new QAction(title, menu_);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        commands_[name] = action;
        return action;
    };
    for (MixerTab tab : {MixerTab::outputs, MixerTab::apps}) {
        QAction* action =
            add(tab == MixerTab::outputs ? "outputs" : "apps", QString::fromStdString(title(tab)),
                QKeySequence(tab == MixerTab::outputs ? "Ctrl+1" : "Ctrl+2"));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, tab] {
            // Choosing the ticked item changes nothing (its tick stays).
            if (model_.mainTab() != tab) model_.setMainTab(tab);
            followTab();
        });
        menu_->addAction(action);
    }
    // The visualiser well's own switch; the palette's styles show it again too.
    QAction* visualiser = add("visualiser", text("Show Visualiser"), {});
    visualiser->setCheckable(true);
    connect(visualiser, &QAction::triggered, this, [this] {
        model_.toggleVisualiser();
        followTab();
    });
    menu_->addAction(visualiser);
    menu_->addSeparator();
    connect(add("search", text("Search…"), QKeySequence("Ctrl+K")), &QAction::triggered, this,
            [this] {
                openScene("main");
                model_.setMainWindowRequest(MainWindowRequest::search);
            });
    menu_->addAction(commands_.at("search"));
    menu_->addSeparator();
    // Distributions update the application; the command is there, switched off.
    QAction* updates = add("updates", text("Check for Updates…"), {});
    updates->setEnabled(false);
    menu_->addAction(updates);
    menu_->addSeparator();
    connect(add("close", text("Close Window"), QKeySequence("Ctrl+W")), &QAction::triggered, this,
            [] {
                if (QWidget* window = QApplication::activeWindow()) window->close();
            });
    menu_->addAction(commands_.at("close"));
    connect(add("quit", text("Quit Ondrel"), QKeySequence("Ctrl+Q")), &QAction::triggered, this,
            [] { QCoreApplication::quit(); });
    commands_.at("quit")->setShortcutContext(Qt::ApplicationShortcut);
    menu_->addAction(commands_.at("quit"));
    // Space: the run toggle (not listed in the menu).
    QAction* startStop = new QAction(text("Start or Stop Sending"), this);
    startStop->setShortcut(QKeySequence(Qt::Key_Space));
    startStop->setShortcutContext(Qt::WindowShortcut);
    connect(startStop, &QAction::triggered, this, [this] { model_.startStop(); });
    commands_["startStop"] = startStop;
}

void AppShell::followTab() {
    commands_.at("outputs")->setChecked(model_.mainTab() == MixerTab::outputs);
    commands_.at("apps")->setChecked(model_.mainTab() == MixerTab::apps);
    commands_.at("visualiser")->setChecked(!model_.visualiserHidden());
}

void AppShell::followMenuBar() {
    // Without a tray host (or with the setting off) there is no icon and no panel.
    const bool shown = menuBarExtraShown() && environment_.defaults;
    if (!shown) {
        tray_.reset();
        return;
    }
    if (tray_) return;
    MenuBarTray::Options options;
    options.darkTray = [this] { return colorScheme_->systemDark(); };
    options.theme = [this] { return theme(); };
    options.actions.openMain = [this] { openScene("main"); };
    options.actions.quit = [this] {
        shutdown();
        QCoreApplication::quit();
    };
    tray_ = std::make_unique<MenuBarTray>(model_, *environment_.defaults, std::move(options));
}

QAction* AppShell::command(const QString& name) const {
    auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : found->second;
}

bool AppShell::menuBarExtraShown() const {
    return ShellRules::menuBarExtraShown(model_.showInMenuBar(), environment_.trayAvailable);
}

bool AppShell::quitsWhenLastWindowCloses() const {
    return ShellRules::quitsWhenLastWindowCloses(true, model_.showInMenuBar(),
                                                 environment_.trayAvailable);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close || event->type() == QEvent::Hide) {
        // Decided once the close has finished (the window is hidden by then).
        QTimer::singleShot(0, this, [this] { lastWindowMayHaveClosed(); });
    }
    return QObject::eventFilter(watched, event);
}

void AppShell::lastWindowMayHaveClosed() {
    for (const auto& [id, s] : scenes_) {
        if (s.widget && s.widget->isVisible()) return;
    }
    if (quitsWhenLastWindowCloses()) QCoreApplication::quit();
}

void AppShell::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    model_.stopFly();
    if (model_.isRunning()) model_.startStop();
    AppModel::Seams& seams = model_.seams();
    if (seams.shutDownMixer) seams.shutDownMixer();
}

void AppShell::writeScreenshot() {
    if (screenshotTaken_ || !environment_.screenshotPath) return;
    MainWindow* window = mainWindow();
    if (!window) return;
    screenshotTaken_ = true;
    const QString path =
        QDir::cleanPath(QDir::current().absoluteFilePath(*environment_.screenshotPath));
    if (window->grab().save(path, "PNG")) {
        std::printf("%s\n", path.toUtf8().constData());
    } else {
        std::fprintf(stderr, "Ondrel could not write the screenshot to %s\n",
                     path.toUtf8().constData());
    }
    std::fflush(stdout);
}

// ---- start-up ------------------------------------------------------------------------------

int runOndrel(int argc, char** argv, ShellOptions options) {
    // The language comes first: the direction must be set before any widget exists.
    Defaults* defaults = options.defaults;
    try {
        if (!defaults) defaults = &standardDefaults();
    } catch (const HomeFolderError& error) {
        std::fprintf(stderr, "Ondrel cannot start: %s\n", error.what());
        return 1;
    }
    const QString localisation = AppLanguages::localisation(AppLanguages::atLaunch(*defaults),
                                                            QLocale::system().uiLanguages());
    const bool loginLaunch = options.loginLaunch.value_or(ShellRules::takeLoginLaunch());

    QApplication app(argc, argv);
    QApplication::setApplicationName("Ondrel");
    QApplication::setApplicationDisplayName("Ondrel");
    QGuiApplication::setDesktopFileName("ondrel");
    // The shell decides when closing the last window quits.
    QApplication::setQuitOnLastWindowClosed(false);

    QtDispatcher dispatcher;
    InstalledDispatcher installedDispatcher(dispatcher);

    if (AppLanguages::readsRightToLeft(localisation)) {
        QApplication::setLayoutDirection(Qt::RightToLeft);
    }
    const std::optional<std::filesystem::path> resources =
        options.resources ? options.resources
                          : locateResources(QCoreApplication::applicationDirPath().toStdString());
    installTranslations(localisation, resources);
    if (resources) {
        const QString icon =
            QString::fromStdString((*resources / "icons" / "ondrel-256.png").string());
        QApplication::setWindowIcon(QIcon::fromTheme("ondrel", QIcon(icon)));
        installIconArtwork();
        const QString fonts = QString::fromStdString((*resources / "fonts").string());
        Face::registerFaces(fonts);
        Face::registerHebrew(fonts);
    }

    // A copy started from its AppImage offers to move into ~/Applications before any window;
    // once the installed copy runs, this one ends.
    const MoveToApplications::World moveWorld =
        MoveToApplications::thisComputer(askToMove, reportMoveFailure, ONDREL_VERSION_TEXT);
    if (MoveToApplications::offerIfNeeded(moveWorld) == MoveToApplications::Outcome::handedOver) {
        return 0;
    }

    // One copy per session: a later one shows the running window and ends here, before it
    // could take the running copy's switched output for a crash's.
    SingleInstance instance(options.instanceFolder
                                ? QString::fromStdString(options.instanceFolder->string())
                                : SingleInstance::defaultFolder());
    if (instance.claim() == SingleInstance::Claim::handedOver) return 0;

    SecretServiceKeychain secretService;
    Keychain& keychain = options.keychain ? *options.keychain : secretService;
    PulseAudioSystem::Options audioOptions;
    audioOptions.driverName = Settings(*defaults, keychain).driverName();
    PulseAudioSystem pulse(audioOptions);
    if (!pulse.isConnected()) {
        std::fprintf(stderr,
                     "Ondrel needs PulseAudio or PipeWire (with pipewire-pulse) to run, and no "
                     "sound server answered.\n");
        return 1;
    }
    ScopedAudioSystem installedAudio(pulse);

    AppModel::Environment environment{.defaults = *defaults, .keychain = keychain};
    environment.loginItem = options.loginItem;
    environment.handleSignals = options.handleSignals;
    environment.fillFirstStartRows = options.fillFirstStartRows;
    environment.resourcesDirectory = resources;
    environment.driverDirectory =
        locateDriverInstaller(QCoreApplication::applicationDirPath().toStdString());
    environment.seams.terminate = [] { QCoreApplication::quit(); };
    environment.seams.openURL = [](const std::string& url) {
        if (ShellRules::mayOpenURL(url))
            QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    environment.seams.copyToPasteboard = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    environment.seams.makeCalibration = [](AppModel& m, int slot) -> std::shared_ptr<Calibration> {
        return Calibrator::make(m, slot);
    };
    AppModel model(std::move(environment));
    // What plays, from the adapter beside the executable: followed while sending runs.
    model.useNowPlaying(NowPlaying::make());
    // The phone remote: listens and advertises from now on; goes before the model. Its media
    // commands and seeks go to the player; what plays it reads from the model.
    RemotePairingPanel pairingPanel;
    RemoteModelHost::Seams remoteSeams;
    remoteSeams.mediaCommand = [](int command) { NowPlaying::send(command); };
    remoteSeams.seek = [](double seconds) { NowPlaying::seek(seconds); };
    RemoteHost remote(model, *defaults, keychain, pairingPanel, std::move(remoteSeams));

    AppShell::Environment shellEnvironment;
    shellEnvironment.loginLaunch = loginLaunch;
    shellEnvironment.trayAvailable =
        options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    const QByteArray screenshot = qgetenv("ONDREL_SCREENSHOT");
    if (!screenshot.isEmpty()) shellEnvironment.screenshotPath = QString::fromLocal8Bit(screenshot);
    shellEnvironment.sendAtStart = qgetenv("ONDREL_SEND_AT_START") == "1";
    shellEnvironment.defaults = defaults;
    shellEnvironment.remote = &remote.service();
    AppShell shell(model, shellEnvironment);
    // Quit by any road (the menu, Ctrl+Q, a signal through the model, the last window) ends
    // with the shutdown, once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, [&shell] { shell.shutdown(); });
    instance.onRaise([&shell] { shell.openScene("main"); });
    shell.showAtLaunch();
    if (options.started) {
        QTimer::singleShot(0, &shell, [&] { options.started(shell); });
    }
    const int status = QApplication::exec();
    shell.shutdown();
    return status;
}

}  // namespace ondrel
