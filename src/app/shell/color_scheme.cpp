#include "app/shell/color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace ondrel {

namespace {

// The portal wraps values in variants, sometimes twice (Read answers a variant of a variant).
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<bool> fromVariant(const QVariant& wrapped) {
    const QVariant value = unwrap(wrapped);
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    return ok ? prefersDarkFromPortal(scheme) : std::nullopt;
}

}  // namespace

std::optional<bool> prefersDarkFromPortal(unsigned value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

ColorSchemeWatcher::ColorSchemeWatcher(QDBusConnection bus, std::function<void()> onChange)
    : bus_(std::move(bus)), onChange_(std::move(onChange)) {
    if (!bus_.isConnected()) return;
    bus_.connect(service, path, interface, "SettingChanged", this,
                 SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, "Read");
    read << QString(settingsNamespace) << QString(key);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusMessage reply = call->reply();
                call->deleteLater();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                    return;  // no portal, or one without the setting: the palette decides
                }
                set(fromVariant(reply.arguments().first()));
            });
}

bool ColorSchemeWatcher::systemDark() const {
    if (prefersDark_) return *prefersDark_;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void ColorSchemeWatcher::settingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3 || args[0].toString() != settingsNamespace || args[1].toString() != key) {
        return;
    }
    set(fromVariant(args[2]));
}

void ColorSchemeWatcher::set(std::optional<bool> prefersDark) {
    if (prefersDark == prefersDark_) return;
    prefersDark_ = prefersDark;
    if (onChange_) onChange_();
}

}  // namespace ondrel
