// The Instagram Graph API client: one per `ig` run. It holds the user's access token, finds the
// professional account the token can act for, and answers the account, permission and quota
// questions; the reel publisher and the audio catalogue send their requests through it. Every
// request is first built as an IGRequest by a pure maker, then sent; nothing is retried here.
//
// The token comes from the token store (the keyring, or TAVO_IG_TOKEN). It is sent only in the
// Authorization header and never appears in an error text, a log line, a file or a child's argv.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ig/ig_types.h"
#include "engine/model/json_fwd.h"

namespace tavo {

// The connection settings of one client.
struct IGSession {
    // A request fails when no byte moves for this long; a transfer that keeps moving has no limit.
    int idleTimeoutSeconds = 60;
    // Empty: requests go to the addresses they name. Otherwise an "http://127.0.0.1:PORT" origin
    // that takes the place of every request's scheme and host: the stand-in server of tests.
    std::string origin;
    // The resumable-upload host: an https origin without a trailing "/". Movies and the token
    // go to no other upload address.
    std::string uploadBase = "https://rupload.facebook.com";
    // A monotonic clock in seconds and a pause; empty: the steady clock and a real sleep. Tests
    // pass a make-believe clock so that the processing wait takes no time.
    std::function<double()> now;
    std::function<void(double)> sleep;
};

// One client serves one command and is used from one thread at a time.
class GraphClient {
public:
    static constexpr std::string_view kDefaultVersion = "v26.0";

    // TAVO_IG_GRAPH_VERSION when set and not empty, otherwise "v26.0".
    static std::string graphVersion();

    // Without a token, the stored one; throws IGError::noToken when there is none or it is empty.
    GraphClient(std::optional<std::string> token, std::string version, IGSession session = {});

    const std::string& version() const { return version_; }
    const IGSession& session() const { return session_; }

    // The accounts the token reaches; a Page token (code 100 on "me/accounts") is asked for its
    // own account instead.
    std::vector<IGAccount> accounts();
    // TAVO_IG_USER_ID's account, or the first; cached for the client's life.
    IGAccount currentAccount();
    // The names of the granted permissions.
    std::vector<std::string> permissions();
    // How many posts of the rolling quota are used, and the quota.
    IGPublishingLimit publishingLimit();

    // Sends the request with the token and decodes the answer. The token of an error text that
    // echoes it is replaced by "[token]".
    json::Value send(const IGRequest& request);

private:
    std::string version_;
    std::string token_;
    IGSession session_;
    std::optional<IGAccount> account_;
};

}  // namespace tavo
