// The values that the Instagram Graph client and the `ig` subcommands pass between them: a
// catalogue audio track, a professional account, a published reel, what is to be published, one
// planned HTTP request, and the client's error with its user-facing texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/json_fwd.h"

namespace tavo {

// One licensed audio track of the platform's catalogue.
struct IGAudio {
    std::string id;
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> username;  // the account that uploaded the audio
    std::string kind;                     // the catalogue's audio type, "music" unless it says else
    std::int64_t durationMs = 0;
    std::optional<bool> adsEligible;
    std::optional<std::string> previewLink;  // absolute URLs
    std::optional<std::string> downloadURL;
    std::optional<std::string> cover;

    double duration() const { return static_cast<double>(durationMs) / 1000.0; }

    // From one Graph audio object; nothing when it has no usable id. Throws IGError when a
    // number does not fit a 64-bit integer.
    static std::optional<IGAudio> fromGraph(const json::Value& graph);

    bool operator==(const IGAudio&) const = default;
};

// One professional account that the token reaches through a Page.
struct IGAccount {
    std::string id;  // the Instagram user id
    std::optional<std::string> username;
    std::optional<std::string> page;  // the name of the Page it was found through

    // From one Graph Page object carrying "name" and "instagram_business_account"; nothing when
    // the Page has no business account with an id.
    static std::optional<IGAccount> fromPage(const json::Value& page);

    bool operator==(const IGAccount&) const = default;
};

// A published reel.
struct IGPost {
    std::string id;
    std::optional<std::string> permalink;

    bool operator==(const IGPost&) const = default;
};

// What to publish. The volume range and the cover offset are checked before publishing, not here.
struct IGReel {
    std::string video;  // a file URL (uploaded) or an https URL (fetched by the platform)
    std::optional<std::string> audioID;
    std::string caption;  // empty: none is sent
    std::int64_t musicVolume = 0;
    std::int64_t voiceVolume = 0;
    bool trial = false;  // published as a trial reel, graduated by hand
    std::optional<std::int64_t> coverOffsetMs;
    bool shareToFeed = false;

    bool operator==(const IGReel&) const = default;
};

// One finding of the preflight: a level and a one-line message for the user.
struct IGCheck {
    enum class Level { ok, warning, error };  // in rising order

    Level level = Level::ok;
    std::string message;

    IGCheck(Level l, std::string m) : level(l), message(std::move(m)) {}
    // The level's glyph ("✓", "!" or "✗"), a blank and the message.
    std::string description() const;

    bool operator==(const IGCheck&) const = default;
};

// "ok", "warning", "error", and back; any other text gives nothing.
std::string_view name(IGCheck::Level level);
std::optional<IGCheck::Level> levelNamed(std::string_view text);

// One planned HTTP request: sent by the client, or shown as a command in a dry run.
struct IGRequest {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    std::string step;                           // what the request is for, in words; never sent
    std::string method;                         // "GET" or "POST"
    std::string url;                            // the full address, query included
    Pairs headers;                              // extra header fields, in order
    Pairs form;                                 // fields of a url-encoded body, in order
    std::optional<std::filesystem::path> file;  // a file whose bytes form the body; wins over form
    std::int64_t fileOffset = 0;                // first byte of the file to send

    // The request as a shell command a user could run by hand; the token shows as
    // $TAVO_IG_TOKEN and placeholder ids as {…}.
    std::string curl() const;

    bool operator==(const IGRequest&) const = default;
};

// The rolling quota of API posts: how many are used, and the quota.
struct IGPublishingLimit {
    std::int64_t used = 0;
    std::int64_t total = 100;
    bool operator==(const IGPublishingLimit&) const = default;
};

// Every failure that the Instagram client raises itself. Failures of the network or of files
// are the platform's own errors and pass through unchanged.
class IGError : public std::exception {
public:
    enum class Case { noAccount, api, http, upload, container, refused, noToken };

    static IGError noAccount(std::string message);
    static IGError api(std::int64_t code, std::optional<std::int64_t> subcode, std::string message, bool transient);
    static IGError http(std::int64_t status, std::string body);
    static IGError upload(std::string message, bool retriable);
    static IGError container(std::string message);
    static IGError refused(std::string message);
    static IGError noToken();

    Case kind() const { return case_; }
    // The payloads; each case fills its own and leaves the others empty.
    std::int64_t code() const { return code_; }
    std::optional<std::int64_t> subcode() const { return subcode_; }
    const std::string& message() const { return message_; }
    bool transient() const { return flag_; }  // api
    std::int64_t status() const { return code_; }
    const std::string& body() const { return message_; }
    bool retriable() const { return flag_; }  // upload

    // The user-facing text.
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The same error with every occurrence of `secret` in its texts replaced by "[token]".
    IGError redacted(const std::string& secret) const;

    bool operator==(const IGError& other) const {
        return case_ == other.case_ && code_ == other.code_ && subcode_ == other.subcode_ &&
               message_ == other.message_ && flag_ == other.flag_;
    }

private:
    IGError(Case c, std::int64_t code, std::optional<std::int64_t> subcode, std::string message, bool flag);

    Case case_;
    std::int64_t code_ = 0;  // api code, or http status
    std::optional<std::int64_t> subcode_;
    std::string message_;  // the message, or the http body
    bool flag_ = false;
    std::string description_;
};

// JSON coding with the field names as keys; absent optionals are left out.
json::Value toJson(const IGAudio& audio);
void fromJson(const json::Node& node, IGAudio& audio);
json::Value toJson(const IGAccount& account);
void fromJson(const json::Node& node, IGAccount& account);
json::Value toJson(const IGPost& post);
void fromJson(const json::Node& node, IGPost& post);

}  // namespace tavo

template <>
struct std::hash<tavo::IGAudio> {
    std::size_t operator()(const tavo::IGAudio& audio) const noexcept;
};
template <>
struct std::hash<tavo::IGAccount> {
    std::size_t operator()(const tavo::IGAccount& account) const noexcept;
};
