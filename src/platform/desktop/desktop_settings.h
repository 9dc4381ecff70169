#pragma once
// The desktop's own settings as the XDG desktop portal's Settings interface names them: a
// namespace ("org.freedesktop.appearance", "org.gnome.desktop.interface", ...) and a key. The
// portal backend reads the namespaces it is given once and then follows the portal's change
// signal; the simulated backend holds what its owner sets. Main thread.

#include <QDBusConnection>
#include <QObject>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDBusMessage;

namespace ondrel {

class DesktopSettings {
  public:
    virtual ~DesktopSettings() = default;
    // The value, out of its D-Bus variants; none when the desktop has no such setting.
    std::optional<QVariant> value(const std::string& nameSpace, const std::string& key) const;
    // Runs after the values change (the first answer included).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  protected:
    // Sets one value (an invalid QVariant takes it away); answers whether it changed.
    bool store(const std::string& nameSpace, const std::string& key, const QVariant& value);
    void changed() const;

  private:
    std::map<std::pair<std::string, std::string>, QVariant> values_;
    std::function<void()> onChange_;
};

// Settings a test or a simulated desktop sets by hand.
class SimDesktopSettings : public DesktopSettings {
  public:
    void set(const std::string& nameSpace, const std::string& key, const QVariant& value);
    void remove(const std::string& nameSpace, const std::string& key) {
        set(nameSpace, key, QVariant());
    }
};

// The portal's Settings on a D-Bus session bus. Calls are asynchronous, so a portal in this very
// process (a test's) answers too; without a portal the values stay empty.
class PortalDesktopSettings : public QObject, public DesktopSettings {
    Q_OBJECT

  public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    PortalDesktopSettings(QDBusConnection bus, std::vector<std::string> namespaces);
    // Whether the portal answered the first read (with values or without).
    bool answered() const { return answered_; }

  private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

  private:
    bool wanted(const std::string& nameSpace) const;

    QDBusConnection bus_;
    std::vector<std::string> namespaces_;
    bool answered_ = false;
};

}  // namespace ondrel
