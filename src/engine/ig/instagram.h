// The Instagram Graph API client: one per `ig` run. It holds the user's access token, finds the
// professional account the token can act for, and answers the account, permission and quota
// questions. Every request is first built as an IGRequest by a pure maker, then sent; nothing
// is retried here.
//
// The token lives in the user's keyring (or comes from TAVO_IG_TOKEN). It is sent only in the
// Authorization header and never appears in an error text, a log line, a file or a child's argv.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ig/ig_types.h"
#include "engine/model/json.h"

namespace tavo {

// The connection settings of one client.
struct IGSession {
    // A request fails when no byte moves for this long; a transfer that keeps moving has no limit.
    int idleTimeoutSeconds = 60;
    // Empty: requests go to the addresses they name. Otherwise an "http://127.0.0.1:PORT" origin
    // that takes the place of every request's scheme and host: the stand-in server of tests.
    std::string origin;
};

struct IGPublishingLimit {
    std::int64_t used = 0;
    std::int64_t total = 100;
    bool operator==(const IGPublishingLimit&) const = default;
};

// Where the token store keeps the token: the user's keyring, as the one item of the account
// "ig-token" under the schema "com.morv.tavocut".
namespace IGKeychain {
std::optional<std::string> get();
void set(const std::string& token);  // throws IGError::refused
}  // namespace IGKeychain

// One client serves one command and is used from one thread at a time.
class Instagram {
public:
    // The Graph API root; the version and the path are appended to it.
    static constexpr std::string_view kGraphBase = "https://graph.facebook.com/";
    static constexpr std::string_view kDefaultVersion = "v26.0";
    // The field list of Page objects that leads to their Instagram accounts.
    static constexpr std::string_view kAccountFields = "name,instagram_business_account{id,username}";

    // TAVO_IG_GRAPH_VERSION when set and not empty, otherwise "v26.0"; read once per process.
    static const std::string& graphVersion();

    // Token store. TAVO_IG_TOKEN, when set and not empty, wins over the keyring and is read
    // afresh each time.
    static std::optional<std::string> storedToken();
    // "TAVO_IG_TOKEN", "keyring", or nothing.
    static std::optional<std::string> tokenSource();
    static void storeToken(const std::string& token);  // throws IGError::refused
    static bool deleteToken();                         // true when an item was removed

    // Request coding.
    // The base endpoint + version + "/" + path, then "?" and the query sorted by key with commas
    // kept. Throws IGError::refused when the version or a path segment is not a plain name.
    static std::string graph(const std::string& path, const std::map<std::string, std::string>& query,
                             const std::string& version);
    // key=value pairs joined by "&", percent-encoded (UTF-8, upper-case hex) except for the
    // unreserved characters and those of `keep`.
    static std::string encode(const IGRequest::Pairs& pairs, std::string_view keep = {});
    // Compact JSON with sorted keys; empty when it cannot be written.
    static std::string json(const json::Value& object);
    // A JSON string as it stands, a number as its decimal text, anything else nothing.
    static std::optional<std::string> string(const json::Value* value);
    // The answer as a JSON object, or the IGError it carries or stands for.
    static json::Value decode(std::string_view body, int status);
    // Throws IGError::refused unless `text` is 1 to 128 of [A-Za-z0-9_.-] and not "." or "..":
    // the check of every id, version and user name before it enters a request's path.
    static void requirePlainName(std::string_view text, std::string_view what);

    // Request makers.
    static IGRequest accountsRequest(const std::string& version);
    static IGRequest pageAccountRequest(const std::string& version);
    static IGRequest permissionsRequest(const std::string& version);
    static IGRequest publishingLimitRequest(const std::string& userID, const std::string& version);

    // Answer readers: lenient, missing fields give empty lists, 0 used and 100 in total.
    static std::vector<IGAccount> accountsFrom(const json::Value& answer);
    static std::vector<std::string> permissionsFrom(const json::Value& answer);
    static IGPublishingLimit publishingLimitFrom(const json::Value& answer);

    // Without a token, the stored one; throws IGError::noToken when there is none or it is empty.
    Instagram(std::optional<std::string> token, std::string version, IGSession session = {});

    const std::string& version() const { return version_; }

    // The accounts the token reaches; a Page token (code 100 on "me/accounts") is asked for its
    // own account instead.
    std::vector<IGAccount> accounts();
    // TAVO_IG_USER_ID's account, or the first; cached for the client's life.
    IGAccount currentAccount();
    // The names of the granted permissions.
    std::vector<std::string> permissions();
    // How many posts of the rolling quota are used, and the quota.
    IGPublishingLimit publishingLimit();

private:
    friend class InstagramTestAccess;

    // Sends the request with the token and decodes the answer. The token of an error text that
    // echoes it is replaced by "[token]".
    json::Value send(const IGRequest& request);

    std::string version_;
    std::string token_;
    IGSession session_;
    std::optional<IGAccount> account_;
};

}  // namespace tavo
