#include "platform/desktop/desktop_settings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <algorithm>

namespace ondrel {

namespace {

using NamespaceValues = QMap<QString, QVariantMap>;

// The portal wraps values in variants, sometimes twice (older portals' Read answers a variant
// of a variant).
QVariant unwrap(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

std::optional<QVariant> DesktopSettings::value(const std::string& nameSpace,
                                               const std::string& key) const {
    auto found = values_.find({nameSpace, key});
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

bool DesktopSettings::store(const std::string& nameSpace, const std::string& key,
                            const QVariant& value) {
    const QVariant plain = unwrap(value);
    auto found = values_.find({nameSpace, key});
    if (!plain.isValid()) {
        if (found == values_.end()) return false;
        values_.erase(found);
        return true;
    }
    if (found != values_.end() && found->second == plain) return false;
    values_[{nameSpace, key}] = plain;
    return true;
}

void DesktopSettings::changed() const {
    if (onChange_) onChange_();
}

void SimDesktopSettings::set(const std::string& nameSpace, const std::string& key,
                             const QVariant& value) {
    if (store(nameSpace, key, value)) changed();
}

PortalDesktopSettings::PortalDesktopSettings(QDBusConnection bus,
                                             std::vector<std::string> namespaces)
    : bus_(std::move(bus)), namespaces_(std::move(namespaces)) {
    if (!bus_.isConnected()) return;
    qDBusRegisterMetaType<NamespaceValues>();
    bus_.connect(service, path, interface, "SettingChanged", this,
                 SLOT(settingChanged(QDBusMessage)));
    QStringList asked;
    for (const std::string& name : namespaces_) asked << QString::fromStdString(name);
    QDBusMessage readAll = QDBusMessage::createMethodCall(service, path, interface, "ReadAll");
    readAll << asked;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(readAll), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusMessage reply = call->reply();
                call->deleteLater();
                answered_ = true;
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
                    reply.arguments().first().userType() != qMetaTypeId<QDBusArgument>() ||
                    reply.signature() != QLatin1String("a{sa{sv}}")) {
                    changed();  // no portal, or an answer of another shape: nothing is set
                    return;
                }
                const auto all =
                    qdbus_cast<NamespaceValues>(reply.arguments().first().value<QDBusArgument>());
                for (auto space = all.begin(); space != all.end(); ++space) {
                    const std::string name = space.key().toStdString();
                    if (!wanted(name)) continue;
                    for (auto entry = space->begin(); entry != space->end(); ++entry) {
                        store(name, entry.key().toStdString(), entry.value());
                    }
                }
                changed();
            });
}

bool PortalDesktopSettings::wanted(const std::string& nameSpace) const {
    return std::find(namespaces_.begin(), namespaces_.end(), nameSpace) != namespaces_.end();
}

void PortalDesktopSettings::settingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() < 3) return;
    const std::string name = args[0].toString().toStdString();
    if (!wanted(name)) return;
    if (store(name, args[1].toString().toStdString(), args[2])) changed();
}

}  // namespace ondrel
