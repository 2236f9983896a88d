// The Instagram Graph API client: one per `ig` run. It holds the user's access token, finds the
// professional account the token can act for, and answers the account, permission and quota
// questions. Every request is first built as an IGRequest by a pure maker, then sent; nothing
// is retried here.
//
// The token lives in the user's keyring (or comes from TAVO_IG_TOKEN). It is sent only in the
// Authorization header and never appears in an error text, a log line, a file or a child's argv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    // The resumable-upload host: an https origin without a trailing "/". Movies and the token
    // go to no other upload address.
    std::string uploadBase = "https://rupload.facebook.com";
    // A monotonic clock in seconds and a pause; empty: the steady clock and a real sleep. Tests
    // pass a make-believe clock so that the processing wait takes no time.
    std::function<double()> now;
    std::function<void(double)> sleep;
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

    // A four-character code (first character in the high byte) as Mac OS Roman text; its decimal
    // digits should that fail.
    static std::string fourCC(std::uint32_t code);

    // Checks a reel about to be published against Instagram's limits for Reels: the caption, the
    // volumes, and the movie's size, length, video, audio and box layout. Never throws; the
    // findings come in the order the checks were made, and what to do with errors is the caller's
    // business.
    static std::vector<IGCheck> preflight(const IGReel& reel);

    // The movie's file for a file URL or a plain path; nothing for a hosted (https) video.
    static std::optional<std::filesystem::path> movieFile(const std::string& video);

    // Request makers.
    static IGRequest accountsRequest(const std::string& version);
    static IGRequest pageAccountRequest(const std::string& version);
    static IGRequest permissionsRequest(const std::string& version);
    static IGRequest publishingLimitRequest(const std::string& userID, const std::string& version);

    // Publishing requests. Ids may be the placeholders "{ig-user-id}", "{container-id}" and
    // "{media-id}" of a dry run. Without an upload URL the upload goes to the fallback address
    // under `uploadBase`.
    static IGRequest containerRequest(const IGReel& reel, const std::string& user, const std::string& version);
    static IGRequest uploadRequest(const std::filesystem::path& movie, std::int64_t size, std::int64_t offset,
                                   const std::string& container, const std::optional<std::string>& url,
                                   const std::string& version, const std::string& uploadBase = IGSession{}.uploadBase);
    static IGRequest statusRequest(const std::string& container, const std::string& version);
    static IGRequest publishRequest(const std::string& user, const std::string& container, const std::string& version);
    static IGRequest permalinkRequest(const std::string& media, const std::string& version);

    // The whole publishing conversation for the reel, with placeholders for the ids the platform
    // hands out; reads only the movie's size (0 when it cannot be read).
    static std::vector<IGRequest> dryRun(const IGReel& reel, const std::optional<std::string>& user,
                                         const std::string& version);

    // The extension for a downloaded audio file: from the MIME type, else the link's path, else
    // "m4a".
    static std::string fileExtension(const std::optional<std::string>& mime, const std::string& url);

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

    using Progress = std::function<void(const std::string&)>;
    // Container, upload of a local movie (resumed from the offset the platform reports), the
    // processing wait, publish and the permalink. Progress lines come through `progress`.
    IGPost publishReel(const IGReel& reel, const Progress& progress);

    // The audio catalogue, asked for the current account. A track that cannot be read (no id, a
    // number out of range) is left out and counted, so one bad entry costs only itself.
    struct AudioList {
        std::vector<IGAudio> tracks;
        std::size_t leftOut = 0;
    };
    AudioList searchAudio(const std::optional<std::string>& query, const std::string& kind);
    AudioList trendingAudio(const std::string& kind);
    IGAudio audioDetail(const std::string& audioID);
    // Downloads the track to `destination` (a folder, when it ends in "/" or is one, gets
    // "<id>.<ext>" inside it; anything else is the file itself) or, without one, to the default
    // folder. Returns the written file.
    std::filesystem::path downloadAudio(const IGAudio& audio, const std::optional<std::filesystem::path>& destination);
    std::filesystem::path downloadAudio(const std::string& audioID,
                                        const std::optional<std::filesystem::path>& destination);
    // The private folder "tavocut-ig" in the user's cache folder.
    static std::filesystem::path defaultAudioFolder();

private:
    friend class InstagramTestAccess;

    // Sends the request with the token and decodes the answer. The token of an error text that
    // echoes it is replaced by "[token]".
    json::Value send(const IGRequest& request);
    void upload(const std::filesystem::path& movie, const std::string& container, const std::optional<std::string>& url,
                const Progress& progress);
    void waitUntilReady(const std::string& container, const Progress& progress);
    double now() const;
    void pause(double seconds) const;

    std::string version_;
    std::string token_;
    IGSession session_;
    std::optional<IGAccount> account_;
};

}  // namespace tavo
