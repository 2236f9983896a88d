// The user's keyring (the desktop's Secret Service), holding Tavo's secrets as items of one
// schema, "com.morv.tavocut", told apart by an account name. Secrets never go to a plain file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tavo::secrets {

// The keyring refused to store a secret. The message is the keyring's reason; it never holds
// the secret.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret stored for the account. Nothing when there is none, when it is not UTF-8 text,
// or when the keyring cannot be reached or refuses: reading never fails loudly.
std::optional<std::string> read(const std::string& account);

// Removes any secret of the account, then stores `secret` as its one item in the default
// collection, with `label` as the name the keyring's own tools show. Throws Error.
void store(const std::string& account, const std::string& label, const std::string& secret);

// Removes the account's items; true exactly when one was removed.
bool remove(const std::string& account);

}  // namespace tavo::secrets
