// Ondrel on a Wayland compositor (weston's headless backend, private to the test) through Qt's
// native Wayland platform: the main window, a sheet, the command palette, the room window (in a
// dark frame) and the pairing panel each come up on the compositor; with no status-notifier host
// the app keeps its window and quits with it. The compositor's own screenshots (window decorations
// included) go to <build>/screenshots/wayland/ to be looked at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "app/shell/app_shell.h"
#include "app/views/main_window/main_window.h"
#include "app/views/main_window/sheet_host.h"
#include "app/views/remote_pairing/remote_pairing_panel.h"
#include "private_shell_options.h"
#include "support/process.h"
#include "support/pulse/private_pulse_server.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

namespace fs = std::filesystem;

// weston on its headless backend, drawing with pixman so that screenshots hold pixels; its
// socket in a runtime folder of its own.
class HeadlessWeston {
  public:
    HeadlessWeston()
        : runtime_(fs::temp_directory_path() /
                   ("ondrel-wayland-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        SpawnOptions options;
        options.executable = findProgram("weston");
        options.arguments = {"--backend=headless-backend.so", "--use-pixman",
                             std::string("--socket=") + socket, "--width=1366", "--height=768",
                             "--idle-time=0",
                             // allows the screenshot client
                             "--debug"};
        options.environmentOverrides = {{"XDG_RUNTIME_DIR", runtime_.string()}};
        weston_ = std::make_unique<LoggedChild>(options);
    }
    ~HeadlessWeston() {
        weston_.reset();
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
    bool ready() const { return fs::exists(runtime_ / socket); }
    std::string log() const { return weston_->log(); }
    const fs::path& runtime() const { return runtime_; }

    // The compositor's picture of the whole screen, saved as <folder>/<name>.png. The event
    // loop runs meanwhile, so the app answers the compositor as it would on a desktop.
    bool screenshot(const fs::path& folder, const std::string& name) const {
        fs::create_directories(folder);
        auto taken = [&]() -> std::optional<fs::path> {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().filename().string().starts_with("wayland-screenshot"))
                    return entry.path();
            }
            return std::nullopt;
        };
        while (std::optional<fs::path> old = taken()) fs::remove(*old);
        SpawnOptions options;
        options.executable = findProgram("weston-screenshooter");
        options.workingDirectory = folder;
        options.environmentOverrides = {{"XDG_RUNTIME_DIR", runtime_.string()},
                                        {"WAYLAND_DISPLAY", socket}};
        LoggedChild shooter(options);
        if (!QTest::qWaitFor([&] { return !shooter.running(); }, 20000)) return false;
        const std::optional<fs::path> shot = taken();
        if (!shot) return false;
        fs::rename(*shot, folder / (name + ".png"));
        return true;
    }

    static constexpr const char* socket = "wayland-ondrel-test";

  private:
    fs::path runtime_;
    std::unique_ptr<LoggedChild> weston_;
};

bool exposed(QWidget* widget) {
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// The most pixels of exactly `colour` in a row of the picture.
int longestRunOf(const QImage& image, const QColor& colour) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
        most = std::max(most, count);
    }
    return most;
}

// Waits until the window has drawn itself again and handed the picture to the compositor (its
// backing store is flushed on an update request).
class Flushes : public QObject {
  public:
    explicit Flushes(QWidget* window) : window_(window) { window_->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++count_;
        return false;
    }
    bool next() {
        const int before = count_;
        window_->update();
        return QTest::qWaitFor([&] { return count_ > before; }, 10000);
    }

  private:
    QWidget* window_;
    int count_ = 0;
};

TEST(Wayland, EveryWindowComesUpOnACompositor) {
    if (findProgram("weston").empty() || findProgram("weston-screenshooter").empty())
        SKIP_OR_FAIL_WITHOUT("weston is not installed");
    if (!PrivatePulseServer::available()) SKIP_OR_FAIL_WITHOUT("PulseAudio is not installed");
    HeadlessWeston weston;
    ASSERT_TRUE(waitUntil([&] { return weston.ready(); }, 20)) << weston.log();
    PrivatePulseServer server;
    ::setenv("XDG_RUNTIME_DIR", weston.runtime().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", HeadlessWeston::socket, 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    const fs::path shots = fs::path(ONDREL_BINARY_DIR) / "screenshots" / "wayland";

    MemoryDefaults defaults;
    MemoryKeychain keychain;
    ShellOptions options = privateShellOptions(defaults, keychain);
    options.trayAvailable.reset();  // asks the compositor, which has no status-notifier host
    bool ran = false;
    options.started = [&](AppShell& shell) {
        ran = true;
        auto finish = qScopeGuard([] { QCoreApplication::quit(); });
        ASSERT_EQ(QGuiApplication::platformName(), "wayland")
            << "the native Wayland platform plugin is missing";
        EXPECT_FALSE(shell.menuBarExtraShown());
        EXPECT_TRUE(shell.quitsWhenLastWindowCloses());

        MainWindow* window = shell.mainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposed(window); }, 10000));
        Flushes mainFlushes(window);
        ASSERT_TRUE(mainFlushes.next());
        EXPECT_TRUE(weston.screenshot(shots, "main_window"));

        // A sheet over the window, then the command palette.
        QTest::mouseClick(window->settingsButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->sheets()->isOpen(); }, 5000));
        ASSERT_TRUE(mainFlushes.next());
        EXPECT_TRUE(weston.screenshot(shots, "settings_sheet"));
        QTest::keyClick(window->sheets()->top(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->sheets()->isOpen(); }, 5000));
        shell.command("search")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->sheets()->isOpen(); }, 5000));
        ASSERT_TRUE(mainFlushes.next());
        EXPECT_TRUE(weston.screenshot(shots, "command_palette"));
        QTest::keyClick(window->sheets()->top(), Qt::Key_Escape);

        // The room window, a window of its own, in a dark frame of Qt's (the compositor draws
        // none): a title bar of one dark grey across the window. The other windows keep theirs.
        const QPalette palette = QGuiApplication::palette();
        QWidget* room = shell.openScene("room");
        EXPECT_EQ(QGuiApplication::palette(), palette);
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposed(room); }, 10000));
        ASSERT_TRUE(Flushes(room).next());
        ASSERT_TRUE(weston.screenshot(shots, "room_window"));
        EXPECT_GE(longestRunOf(QImage(QString::fromStdString((shots / "room_window.png").string())),
                               QColor(0x30, 0x30, 0x30)),
                  room->width() / 2)
            << "no dark title bar";
        room->close();

        // The pairing panel, raised when a phone asks.
        RemotePairingPanel panel;
        panel.show("4821", "Ana's phone", [] {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return exposed(panel.window()); }, 10000));
        ASSERT_TRUE(Flushes(panel.window()).next());
        EXPECT_TRUE(weston.screenshot(shots, "pairing_panel"));
        panel.hide();
    };
    static char name[] = "ondrel";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    EXPECT_EQ(runOndrel(argc, argv, std::move(options)), 0);
    EXPECT_TRUE(ran);
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace ondrel::testkit
