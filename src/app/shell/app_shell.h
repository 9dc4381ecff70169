#pragma once
// The application shell: starts Ondrel in one call (language, QApplication, the Qt main queue,
// direction, translations and fonts, the real backends, the model, the scenes), keeps the
// scene table, the window commands and the rules for closing windows and login launches, and
// shuts the model down once when the application ends. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/observed.h"
#include "app/views/kit/theme.h"

class QAction;
class QMenu;
class QWidget;

namespace ondrel {

class RemoteService;

class AppModel;
class Defaults;
class Keychain;
class LoginItem;
class MainWindow;
class ColorSchemeWatcher;
class AccessibilityFollower;
class DesktopSettings;
class MenuBarTray;

class AppShell;

// What a start may take from elsewhere than the user's session (tests).
struct ShellOptions {
    Defaults* defaults = nullptr;                    // none: the standard defaults
    Keychain* keychain = nullptr;                    // none: the Secret Service
    LoginItem* loginItem = nullptr;                  // none: the user's autostart entry
    std::optional<std::filesystem::path> resources;  // none: beside the executable
    std::optional<bool> loginLaunch;                 // none: ONDREL_LOGIN_LAUNCH
    std::optional<bool> trayAvailable;               // none: asks the desktop
    // Where the one-copy lock and socket live; none: the user's runtime folder.
    std::optional<std::filesystem::path> instanceFolder;
    bool handleSignals = true;
    // A first start fills its rows with the user's own output and the next free device.
    bool fillFirstStartRows = true;
    // Runs on the first turn of the event loop, once the scenes are up.
    std::function<void(AppShell&)> started;
};

// Runs Ondrel; returns the process's exit status (1 when no sound server answers, 0 when
// another copy already runs and was asked to show itself).
int runOndrel(int argc, char** argv, ShellOptions options = {});

class AppShell : public QObject {
  public:
    struct Environment {
        bool loginLaunch = false;
        bool trayAvailable = false;
        std::optional<QString> screenshotPath;  // write the main window here once shown
        // Turn sending on once the window is up, installing the capture driver first when it
        // is missing, as a person would from the start prompt (demonstrations, tests).
        bool sendAtStart = false;
        std::optional<QDBusConnection> sessionBus;  // none: the user's session bus
        Defaults* defaults = nullptr;               // the panel's own settings; none: no tray panel
        RemoteService* remote = nullptr;  // the settings card's phones; none: no phone listed
        // The desktop's accessibility settings; none: the portal on the session bus.
        DesktopSettings* desktopSettings = nullptr;
    };

    AppShell(AppModel& model, Environment environment);
    ~AppShell() override;

    AppModel& model() { return model_; }
    // The scenes by id, made when first opened ("main"; later issues add theirs).
    QWidget* scene(const QString& id) const;
    QWidget* openScene(const QString& id);
    MainWindow* mainWindow() const;
    // Shows the main window unless this launch should leave only the menu bar extra.
    void showAtLaunch();

    // The window commands, by name: "outputs", "apps", "visualiser", "search", "updates", "close",
    // "quit", "startStop".
    QAction* command(const QString& name) const;
    QMenu* commandsMenu() const { return menu_; }

    bool quitsWhenLastWindowCloses() const;
    bool menuBarExtraShown() const;
    // The tray icon and its panel while the menu bar extra is shown.
    MenuBarTray* tray() const { return tray_.get(); }

    // Stops a flying test sound, stops sending (putting the output back) and shuts the
    // per-app mixer down; runs once, whatever calls it first.
    void shutdown();
    bool hasShutDown() const { return shutDown_; }

    Theme theme() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Scene {
        std::function<QWidget*()> make;
        QWidget* widget = nullptr;
    };
    void buildCommands();
    void followTab();
    // The command palette and the settings card on the main window.
    void attachCards(MainWindow& window);
    void followMenuBar();
    void lastWindowMayHaveClosed();
    void writeScreenshot();
    void sendAtStart();

    AppModel& model_;
    Environment environment_;
    std::unique_ptr<ColorSchemeWatcher> colorScheme_;
    std::unique_ptr<DesktopSettings> portalSettings_;  // when the environment gives none
    std::unique_ptr<AccessibilityFollower> accessibility_;
    std::map<QString, Scene> scenes_;
    std::map<QString, QAction*> commands_;
    QMenu* menu_ = nullptr;
    bool shutDown_ = false;
    bool screenshotTaken_ = false;
    std::unique_ptr<MenuBarTray> tray_;
    std::vector<Subscription> subscriptions_;
    bool sendOnceInstalled_ = false;  // sending waits for the driver it asked to install
};

}  // namespace ondrel
