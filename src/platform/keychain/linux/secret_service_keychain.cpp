#include "platform/keychain/linux/secret_service_keychain.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

namespace ondrel {

namespace {

const SecretSchema* passwordSchema() {
    static const SecretSchema schema = {
        "com.quennet.ondrel.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectFree {
    void operator()(SecretService* service) const { g_object_unref(service); }
};
struct ValueFree {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using HashPtr = std::unique_ptr<GHashTable, HashFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

std::string messageOf(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// Everything that means "no store to talk to" rather than "the store said no".
bool meansUnavailable(const GError* error) {
    if (!error) return false;
    if (error->domain == G_DBUS_ERROR) {
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
               error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
               error->code == G_DBUS_ERROR_FILE_NOT_FOUND ||
               error->code == G_DBUS_ERROR_DISCONNECTED || error->code == G_DBUS_ERROR_NO_REPLY ||
               error->code == G_DBUS_ERROR_TIMEOUT || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
               error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED;
    }
    if (error->domain == G_IO_ERROR) return true;  // socket missing, connection refused, closed
    if (error->domain == SECRET_ERROR) {
        return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    }
    return false;
}

[[noreturn]] void fail(const char* action, ErrorPtr error) {
    const auto code = meansUnavailable(error.get()) ? KeychainError::Code::unavailable
                                                    : KeychainError::Code::failed;
    const std::string prefix =
        code == KeychainError::Code::unavailable
            ? std::string("no secret store is available to ") + action + " the secret: "
            : std::string("the secret store refused to ") + action + " the secret: ";
    throw KeychainError(code, prefix + messageOf(error.get()));
}

ServicePtr connect(const char* action) {
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    if (!service) {
        if (!raw) {
            throw KeychainError(
                KeychainError::Code::unavailable,
                std::string("no secret store is available to ") + action + " the secret");
        }
        fail(action, ErrorPtr(raw));
    }
    if (raw) g_error_free(raw);
    return ServicePtr(service);
}

HashPtr attributes(const std::string& service, const std::string& account) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
    return HashPtr(table);
}

}  // namespace

void SecretServiceKeychain::set(const std::string& service, const std::string& account,
                                const std::string& secret) {
    ServicePtr store = connect("store");
    HashPtr attrs = attributes(service, account);
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = service + " (" + account + ")";
    GError* raw = nullptr;
    const gboolean ok = secret_service_store_sync(store.get(), passwordSchema(), attrs.get(),
                                                  SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  value.get(), nullptr, &raw);
    if (!ok) {
        if (!raw) {
            throw KeychainError(KeychainError::Code::failed,
                                "the secret store refused to store the secret");
        }
        fail("store", ErrorPtr(raw));
    }
}

std::optional<std::string> SecretServiceKeychain::get(const std::string& service,
                                                      const std::string& account) {
    ServicePtr store = connect("read");
    HashPtr attrs = attributes(service, account);
    GError* raw = nullptr;
    ValuePtr value(
        secret_service_lookup_sync(store.get(), passwordSchema(), attrs.get(), nullptr, &raw));
    if (raw) fail("read", ErrorPtr(raw));
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
}

bool SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
    ServicePtr store = connect("remove");
    HashPtr attrs = attributes(service, account);
    GError* raw = nullptr;
    const gboolean removed =
        secret_service_clear_sync(store.get(), passwordSchema(), attrs.get(), nullptr, &raw);
    if (raw) fail("remove", ErrorPtr(raw));
    return removed;
}

}  // namespace ondrel
