#pragma once
// Whether the desktop prefers dark: the XDG desktop portal's "color-scheme" setting, read once
// and then followed through its change signal; without a portal answer, the palette's
// lightness decides. Main thread. Calls are asynchronous, so a portal in this very process (a
// test's) answers too.

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace ondrel {

// The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
std::optional<bool> prefersDarkFromPortal(unsigned value);

class ColorSchemeWatcher : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* settingsNamespace = "org.freedesktop.appearance";
    static constexpr const char* key = "color-scheme";

    // `onChange` runs whenever the answer changes.
    ColorSchemeWatcher(QDBusConnection bus, std::function<void()> onChange);

    // The portal's preference; none until it answered, or when it has none.
    std::optional<bool> prefersDark() const { return prefersDark_; }
    // The preference, else the application palette's lightness.
    bool systemDark() const;

  private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

  private:
    void set(std::optional<bool> prefersDark);

    QDBusConnection bus_;
    std::function<void()> onChange_;
    std::optional<bool> prefersDark_;
};

}  // namespace ondrel
