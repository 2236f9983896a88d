// The token store: the keyring item, with TAVO_IG_TOKEN taking precedence over it.
#include "engine/ig/token_store.h"

#include "engine/ig/ig_types.h"
#include "engine/model/switches.h"
#include "platform/secrets/secret_store.h"

namespace tavo {

namespace {

// Reading, storing and removing share this key; with a different one, a token saved earlier would
// no longer be found.
constexpr const char* kAccount = "ig-token";
constexpr const char* kLabel = "Tavo Cut: Instagram token";

}  // namespace

std::optional<std::string> IGTokenKeyring::get() { return secrets::read(kAccount); }

void IGTokenKeyring::set(const std::string& token) {
    try {
        secrets::store(kAccount, kLabel, token);
    } catch (const secrets::Error& e) {
        // Turned into an IGError so that callers meet the same error type as elsewhere in
        // publishing.
        throw IGError::refused(std::string("couldn't save to the keyring (") + e.what() + ")");
    }
}

bool IGTokenKeyring::remove() { return secrets::remove(kAccount); }

std::optional<std::string> TokenStore::token() {
    // store and remove touch the keyring alone, so while the variable is set its token is still
    // returned after either.
    if (auto token = switches().igToken) return token;
    return IGTokenKeyring::get();
}

std::optional<std::string> TokenStore::source() {
    // Must keep the same order as token(), or it would name the wrong origin.
    if (switches().igToken) return "TAVO_IG_TOKEN";
    if (IGTokenKeyring::get()) return "keyring";
    return std::nullopt;
}

void TokenStore::store(const std::string& token) { IGTokenKeyring::set(token); }

bool TokenStore::remove() { return IGTokenKeyring::remove(); }

}  // namespace tavo
