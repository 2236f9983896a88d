// The token store: the keyring item, with TAVO_IG_TOKEN taking precedence over it.
#include "engine/ig/token_store.h"

#include "engine/ig/ig_types.h"
#include "platform/secrets/secret_store.h"

#include <cstdlib>

namespace tavo {

namespace {

constexpr const char* kAccount = "ig-token";
constexpr const char* kLabel = "Tavo Cut: Instagram token";

std::optional<std::string> tokenFromEnvironment() {
    const char* value = std::getenv("TAVO_IG_TOKEN");
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> IGTokenKeyring::get() { return secrets::read(kAccount); }

void IGTokenKeyring::set(const std::string& token) {
    try {
        secrets::store(kAccount, kLabel, token);
    } catch (const secrets::Error& e) {
        throw IGError::refused(std::string("couldn't save to the keyring (") + e.what() + ")");
    }
}

std::optional<std::string> TokenStore::token() {
    if (auto token = tokenFromEnvironment()) return token;
    return IGTokenKeyring::get();
}

std::optional<std::string> TokenStore::source() {
    if (tokenFromEnvironment()) return "TAVO_IG_TOKEN";
    if (IGTokenKeyring::get()) return "keyring";
    return std::nullopt;
}

void TokenStore::store(const std::string& token) { IGTokenKeyring::set(token); }

bool TokenStore::remove() { return secrets::remove(kAccount); }

}  // namespace tavo
