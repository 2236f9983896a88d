// Where the `ig` commands keep the user's Instagram access token: the desktop keyring, with
// TAVO_IG_TOKEN taking precedence over it.
#pragma once

#include <optional>
#include <string>

namespace tavo {

// The keyring item that holds the token: the one item of the account "ig-token" under the
// schema "com.morv.tavocut".
namespace IGTokenKeyring {
std::optional<std::string> get();
void set(const std::string& token);  // throws IGError::refused
bool remove();                       // true when an item was removed
}  // namespace IGTokenKeyring

class TokenStore {
public:
    // TAVO_IG_TOKEN, when set and not empty, wins over the keyring; the keyring is read afresh
    // each time.
    static std::optional<std::string> token();
    // "TAVO_IG_TOKEN", "keyring", or nothing.
    static std::optional<std::string> source();
    static void store(const std::string& token);  // throws IGError::refused
    static bool remove();                         // true when an item was removed
};

}  // namespace tavo
