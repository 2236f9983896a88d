/*
 * Keeps one secret per account in the desktop keyring through libsecret's blocking calls, so
 * callers wait while the keyring answers. Reading, storing and removing share one schema and find
 * an item by its account attribute alone; the label is only for display. Failures surface
 * differently: storing throws, while the other two fold them into an empty or false result.
 */
#include "platform/secrets/secret_store.h"

#include <libsecret/secret.h>

namespace tavo::secrets {

namespace {

const SecretSchema* schema() {
    // The entry with a null name ends the attribute list.
    static const SecretSchema s = {
        "com.morv.tavocut",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

}  // namespace

std::optional<std::string> read(const std::string& account) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::optional<std::string> out;
    // Text that is not UTF-8 reads as absent, but an empty secret comes back as an empty string.
    if (g_utf8_validate(secret, -1, nullptr)) out = std::string(secret);
    secret_password_free(secret);  // wipes the copy before freeing it
    return out;
}

void store(const std::string& account, const std::string& label, const std::string& secret) {
    // The keyring would keep a second item beside an old one in another collection; there is
    // only ever one.
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    // Resets the pointer to null, which GLib requires before the store call can reuse it; a failed
    // clear does not stop the store.
    if (error) g_clear_error(&error);
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                   "account", account.c_str(), nullptr);
    if (stored && !error) return;
    // Copies the message, since freeing the error frees its text.
    std::string reason = error && error->message ? error->message : "the keyring gave no reason";
    if (error) g_error_free(error);
    throw Error(reason);
}

bool remove(const std::string& account) {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    // False without an error means no item matched.
    return removed;
}

}  // namespace tavo::secrets
