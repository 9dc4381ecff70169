// The desktop's settings: which of them ask for which accessibility preference (a table over
// the simulated settings), and the portal's Settings read and followed over a private session
// bus, served by a portal in the test that answers ReadAll and announces changes as the real
// ones do.

#include "platform/desktop/desktop_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>

#include "platform/desktop/desktop_accessibility.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/wait.h"

namespace ondrel::testkit {
namespace {

using NamespaceValues = QMap<QString, QVariantMap>;

// Runs the event loop until the condition holds, for up to `ms`.
template <typename Condition>
bool eventsUntil(Condition condition, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

struct Setting {
    const char* nameSpace;
    const char* key;
    QVariant value;
};

TEST(DesktopAccessibility, WhatEachSettingAsksFor) {
    struct Case {
        const char* what;
        std::vector<Setting> settings;
        DesktopAccessibility expected;
    };
    const DesktopAccessibility none;
    const DesktopAccessibility motion{.reduceMotion = true};
    const DesktopAccessibility contrast{.increasedContrast = true, .reduceTransparency = true};
    const DesktopAccessibility larger{.largerText = true};
    const char* appearance = "org.freedesktop.appearance";
    const char* gnome = "org.gnome.desktop.interface";
    const char* gnomeA11y = "org.gnome.desktop.a11y.interface";
    const char* kde = "org.kde.kdeglobals.KDE";
    const std::vector<Case> cases = {
        {"nothing set", {}, none},
        {"the portal's reduced motion", {{appearance, "reduced-motion", 1u}}, motion},
        {"the portal without a preference", {{appearance, "reduced-motion", 0u}}, none},
        {"GNOME's animations off", {{gnome, "enable-animations", false}}, motion},
        {"GNOME's animations on", {{gnome, "enable-animations", true}}, none},
        {"either source asks",
         {{appearance, "reduced-motion", 0u}, {gnome, "enable-animations", false}},
         motion},
        {"KDE's animation speed 0, sent as text", {{kde, "AnimationDurationFactor", "0"}}, motion},
        {"KDE's animations slowed", {{kde, "AnimationDurationFactor", "0.5"}}, none},
        {"the portal's higher contrast", {{appearance, "contrast", 1u}}, contrast},
        {"an unknown contrast value", {{appearance, "contrast", 2u}}, none},
        {"GNOME's high contrast", {{gnomeA11y, "high-contrast", true}}, contrast},
        {"GNOME's Large Text", {{gnome, "text-scaling-factor", 1.25}}, larger},
        {"text scaled a little", {{gnome, "text-scaling-factor", 1.1}}, none},
        {"text made smaller", {{gnome, "text-scaling-factor", 0.8}}, none},
        {"values of the wrong kind",
         {{gnome, "enable-animations", "perhaps"},
          {gnome, "text-scaling-factor", "large"},
          {appearance, "contrast", "high"}},
         none},
        {"a key of another namespace", {{gnome, "high-contrast", true}}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimDesktopSettings settings;
        for (const Setting& s : c.settings) settings.set(s.nameSpace, s.key, s.value);
        EXPECT_EQ(desktopAccessibility(settings), c.expected);
    }
}

TEST(DesktopSettings, SimulatedChangesAreAnnouncedOnce) {
    SimDesktopSettings settings;
    int changes = 0;
    settings.setOnChange([&] { ++changes; });
    settings.set("org.gnome.desktop.interface", "enable-animations", false);
    settings.set("org.gnome.desktop.interface", "enable-animations", false);
    EXPECT_EQ(changes, 1);
    settings.remove("org.gnome.desktop.interface", "enable-animations");
    settings.remove("org.gnome.desktop.interface", "enable-animations");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(settings.value("org.gnome.desktop.interface", "enable-animations"), std::nullopt);
}

// The portal's Settings interface: ReadAll answers the namespaces asked for out of what it
// holds; announce() changes a value and sends SettingChanged.
class FakePortal : public QDBusVirtualObject {
  public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != PortalDesktopSettings::interface) return false;
        if (message.member() != "ReadAll") return false;
        ++reads;
        if (wrongShape) {
            const QVariantMap flat{{"enable-animations", false}};
            connection.send(message.createReply(QVariant::fromValue(flat)));
            return true;
        }
        NamespaceValues answer;
        for (const QString& name : message.arguments().value(0).toStringList()) {
            if (held.contains(name)) answer[name] = held[name];
        }
        connection.send(message.createReply(QVariant::fromValue(answer)));
        return true;
    }
    void announce(const QString& nameSpace, const QString& key, const QVariant& value) {
        held[nameSpace][key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            PortalDesktopSettings::path, PortalDesktopSettings::interface, "SettingChanged");
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }
    NamespaceValues held;
    int reads = 0;
    bool wrongShape = false;  // answers ReadAll with one namespace's values, unnested

  private:
    QDBusConnection bus_;
};

class PrivateSessionBus : public testing::Test {
  protected:
    void SetUp() override {
        const std::string daemonPath = findProgram("dbus-daemon");
        if (daemonPath.empty()) SKIP_OR_FAIL_WITHOUT("dbus-daemon is not installed");
        SpawnOptions options;
        options.executable = daemonPath;
        options.arguments = {"--session", "--nofork", "--print-address=1"};
        daemon = std::make_unique<LoggedChild>(options);
        ASSERT_TRUE(waitUntil([&] { return daemon->log().find("unix:") != std::string::npos; }, 10))
            << daemon->log();
        std::string text = daemon->log().substr(daemon->log().find("unix:"));
        address = QString::fromStdString(text.substr(0, text.find('\n')));
        qDBusRegisterMetaType<NamespaceValues>();
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("portal");
    }
    QDBusConnection connect(const char* name) {
        return QDBusConnection::connectToBus(address, name);
    }

    std::unique_ptr<LoggedChild> daemon;
    QString address;
};

TEST_F(PrivateSessionBus, ThePortalsSettingsAreReadAndFollowed) {
    QDBusConnection portalBus = connect("portal");
    ASSERT_TRUE(portalBus.isConnected());
    FakePortal portal(portalBus);
    portal.held["org.gnome.desktop.interface"] = {
        {"enable-animations", false}, {"text-scaling-factor", 1.25}, {"font-name", "Cantarell 11"}};
    portal.held["org.gnome.desktop.a11y.interface"] = {{"high-contrast", false}};
    portal.held["org.gnome.desktop.privacy"] = {{"remember-recent-files", true}};
    ASSERT_TRUE(portalBus.registerVirtualObject(PortalDesktopSettings::path, &portal));
    ASSERT_TRUE(portalBus.registerService(PortalDesktopSettings::service));

    PortalDesktopSettings settings(connect("app"), accessibilityNamespaces());
    int changes = 0;
    settings.setOnChange([&] { ++changes; });
    ASSERT_TRUE(eventsUntil([&] { return settings.answered(); }, 10000));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings.value("org.gnome.desktop.interface", "font-name"), QVariant("Cantarell 11"));
    // Only the namespaces asked for are kept.
    EXPECT_EQ(settings.value("org.gnome.desktop.privacy", "remember-recent-files"), std::nullopt);
    EXPECT_EQ(desktopAccessibility(settings),
              (DesktopAccessibility{.reduceMotion = true, .largerText = true}));

    // Changes while running, each announced once; a namespace not asked for changes nothing.
    portal.announce("org.gnome.desktop.a11y.interface", "high-contrast", true);
    ASSERT_TRUE(eventsUntil([&] { return changes == 2; }, 10000));
    EXPECT_TRUE(desktopAccessibility(settings).increasedContrast);
    portal.announce("org.gnome.desktop.privacy", "remember-recent-files", false);
    portal.announce("org.freedesktop.appearance", "reduced-motion", 1u);
    portal.announce("org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(eventsUntil([&] { return changes == 4; }, 10000));
    EXPECT_EQ(desktopAccessibility(settings), (DesktopAccessibility{.reduceMotion = true,
                                                                    .increasedContrast = true,
                                                                    .reduceTransparency = true,
                                                                    .largerText = true}));
    portal.announce("org.freedesktop.appearance", "reduced-motion", 0u);
    ASSERT_TRUE(eventsUntil([&] { return changes == 5; }, 10000));
    EXPECT_FALSE(desktopAccessibility(settings).reduceMotion);
    portalBus.unregisterService(PortalDesktopSettings::service);
}

TEST_F(PrivateSessionBus, AnAnswerOfAnotherShapeSetsNothing) {
    QDBusConnection portalBus = connect("portal");
    FakePortal portal(portalBus);
    portal.wrongShape = true;
    ASSERT_TRUE(portalBus.registerVirtualObject(PortalDesktopSettings::path, &portal));
    ASSERT_TRUE(portalBus.registerService(PortalDesktopSettings::service));
    PortalDesktopSettings settings(connect("app"), accessibilityNamespaces());
    ASSERT_TRUE(eventsUntil([&] { return settings.answered(); }, 10000));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(desktopAccessibility(settings), DesktopAccessibility{});
    // A change announced with an argument missing is let go.
    QDBusMessage signal = QDBusMessage::createSignal(
        PortalDesktopSettings::path, PortalDesktopSettings::interface, "SettingChanged");
    signal << QString("org.gnome.desktop.interface") << QString("enable-animations");
    portalBus.send(signal);
    portal.announce("org.gnome.desktop.interface", "text-scaling-factor", 1.5);
    ASSERT_TRUE(eventsUntil([&] { return desktopAccessibility(settings).largerText; }, 10000));
    EXPECT_FALSE(desktopAccessibility(settings).reduceMotion);
    portalBus.unregisterService(PortalDesktopSettings::service);
}

TEST_F(PrivateSessionBus, WithoutAPortalNothingIsAsked) {
    PortalDesktopSettings settings(connect("app"), accessibilityNamespaces());
    ASSERT_TRUE(eventsUntil([&] { return settings.answered(); }, 30000));
    EXPECT_EQ(desktopAccessibility(settings), DesktopAccessibility{});
}

}  // namespace
}  // namespace ondrel::testkit

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
