// The token store: the keyring item, with TAVO_IG_TOKEN taking precedence over it.
#include "engine/ig/graph_client.h"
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

std::optional<std::string> IGKeychain::get() { return secrets::read(kAccount); }

void IGKeychain::set(const std::string& token) {
    try {
        secrets::store(kAccount, kLabel, token);
    } catch (const secrets::Error& e) {
        throw IGError::refused(std::string("couldn't save to the keyring (") + e.what() + ")");
    }
}

std::optional<std::string> Instagram::storedToken() {
    if (auto token = tokenFromEnvironment()) return token;
    return IGKeychain::get();
}

std::optional<std::string> Instagram::tokenSource() {
    if (tokenFromEnvironment()) return "TAVO_IG_TOKEN";
    if (IGKeychain::get()) return "keyring";
    return std::nullopt;
}

void Instagram::storeToken(const std::string& token) { IGKeychain::set(token); }

bool Instagram::deleteToken() { return secrets::remove(kAccount); }

}  // namespace tavo
