// The theme follows the desktop's colour scheme: a fake settings portal on a private session
// bus answers the first read and then announces changes, and the watcher (and with it the
// theme the shell picks for "Auto") follows.

#include "app/shell/color_scheme.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include "app/views/kit/theme.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

// The portal's Settings interface, answering Read for the colour scheme.
class FakePortal : public QDBusVirtualObject {
  public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != ColorSchemeWatcher::interface) return false;
        if (message.member() == "Read") {
            ++reads;
            const QVariant inner = QVariant::fromValue(QDBusVariant(scheme));
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
            return true;
        }
        return false;
    }
    void announce(uint value) {
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            ColorSchemeWatcher::path, ColorSchemeWatcher::interface, "SettingChanged");
        signal << QString(ColorSchemeWatcher::settingsNamespace) << QString(ColorSchemeWatcher::key)
               << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }
    uint scheme = 1;
    int reads = 0;

  private:
    QDBusConnection bus_;
};

TEST(ColorScheme, PortalValues) {
    EXPECT_EQ(prefersDarkFromPortal(1), std::optional<bool>(true));
    EXPECT_EQ(prefersDarkFromPortal(2), std::optional<bool>(false));
    EXPECT_EQ(prefersDarkFromPortal(0), std::nullopt);
    EXPECT_EQ(prefersDarkFromPortal(7), std::nullopt);
}

TEST(ColorScheme, ThemeFollowsAPortalOnAPrivateSessionBus) {
    const std::string daemonPath = findProgram("dbus-daemon");
    if (daemonPath.empty()) SKIP_OR_FAIL_WITHOUT("dbus-daemon is not installed");
    SpawnOptions options;
    options.executable = daemonPath;
    options.arguments = {"--session", "--nofork", "--print-address=1"};
    LoggedChild daemon(options);
    ASSERT_TRUE(waitUntil([&] { return daemon.log().find("unix:") != std::string::npos; }, 10))
        << daemon.log();
    std::string address = daemon.log().substr(daemon.log().find("unix:"));
    address = address.substr(0, address.find('\n'));

    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QString::fromStdString(address), "fake-portal");
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal(portalBus);
    ASSERT_TRUE(portalBus.registerVirtualObject(ColorSchemeWatcher::path, &portal));
    ASSERT_TRUE(portalBus.registerService(ColorSchemeWatcher::service));

    QDBusConnection appBus = QDBusConnection::connectToBus(QString::fromStdString(address), "app");
    int changes = 0;
    ColorSchemeWatcher watcher(appBus, [&] { ++changes; });
    auto themeNow = [&] {
        return Theme::forAppearance(Appearance::autoMode, watcher.systemDark());
    };

    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.prefersDark().has_value(); }, 10000));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(themeNow().palette, Palette::onyx());

    portal.announce(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.prefersDark() == false; }, 10000));
    EXPECT_EQ(themeNow().palette, Palette::bone());
    // A chosen appearance wins over the desktop's.
    EXPECT_EQ(Theme::forAppearance(Appearance::dark, watcher.systemDark()).palette,
              Palette::onyx());

    portal.announce(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.prefersDark() == true; }, 10000));
    EXPECT_EQ(changes, 3);

    portalBus.unregisterService(ColorSchemeWatcher::service);
    QDBusConnection::disconnectFromBus("app");
    QDBusConnection::disconnectFromBus("fake-portal");
}

TEST(ColorScheme, WithoutAPortalThePaletteDecides) {
    ColorSchemeWatcher watcher(QDBusConnection("not connected"), [] {});
    EXPECT_EQ(watcher.prefersDark(), std::nullopt);
    EXPECT_EQ(watcher.systemDark(),
              QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
}

}  // namespace
}  // namespace ondrel::testkit
