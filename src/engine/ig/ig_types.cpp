/*
 * Turns Graph answers into accounts and tracks, converts the value types to and from the program's
 * own JSON, words the errors, and prints a request as a curl command. The two ways of reading
 * differ in strictness: fromGraph and fromPage fill gaps with defaults or return nothing, while
 * the fromJson functions expect the keys that toJson writes. IGError composes its description
 * once, in the constructor that its factories share, so a changed message needs a new error
 * object.
 */
#include "engine/ig/ig_types.h"

#include "engine/ig/graph_coding.h"
#include "engine/ig/graph_values.h"
#include "engine/model/json.h"
#include "platform/http/https_client.h"

#include <functional>

namespace tavo {

namespace {

std::optional<std::string> urlText(const json::Value& object, const char* key) {
    auto value = graph_values::text(object, key);
    // A link that is not an absolute URL counts as absent, so it doesn't cost the whole track.
    // readURL, for the program's own JSON, reports it instead.
    if (value && http::isAbsoluteURL(*value)) return value;
    return std::nullopt;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    // An empty search text matches at every position, so the loop below would never finish.
    if (what.empty()) return;
    // The search goes on after the inserted text. If `what` were "token" and `with` "[token]",
    // searching from the same place would find the replacement again without end.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

template <class T>
void hashInto(std::size_t& seed, const T& value) {
    // The shifted seed makes the result depend on the order of the calls, so the same two texts
    // swapped between title and artist generally give different hashes.
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Graph objects

std::optional<IGAudio> IGAudio::fromGraph(const json::Value& graph) {
    if (!graph.is_object()) return std::nullopt;
    // "audio_id" wins when present, even when its value is unusable.
    const json::Value* idValue = graph_values::member(graph, "audio_id");
    if (!idValue) idValue = graph_values::member(graph, "id");
    // Numeric ids are accepted and kept as text, 123 as "123". A track without a usable id is
    // dropped, since it couldn't be asked for again.
    auto id = graph_coding::string(idValue);
    if (!id) return std::nullopt;

    IGAudio audio;
    audio.id = *id;
    audio.title = graph_values::text(graph, "title").value_or("Untitled");
    audio.artist = graph_values::text(graph, "display_artist");
    audio.username = graph_values::text(graph, "ig_username");
    audio.kind = graph_values::text(graph, "audio_type").value_or("music");
    // A missing length becomes 0, but a number beyond 64 bits throws IGError::http out of this
    // function, so callers must expect both an empty result and an exception.
    audio.durationMs =
        graph_values::integer(graph_values::member(graph, "duration_in_ms"), "duration_in_ms").value_or(0);
    // Stays unset unless the answer holds a real boolean, which keeps "not stated" apart from "not
    // eligible".
    if (auto* ads = graph_values::member(graph, "is_ads_eligible"); ads && ads->is_boolean())
        audio.adsEligible = ads->get<bool>();
    audio.previewLink = urlText(graph, "on_platform_audio_preview_link");
    audio.downloadURL = urlText(graph, "download_url");
    // The presence of the "uri" key decides, not its value: when it is there but unusable, the
    // cover stays empty and the "url" key is not tried.
    audio.cover = graph.contains("cover_artwork_thumbnail_uri") ? urlText(graph, "cover_artwork_thumbnail_uri")
                                                                : urlText(graph, "cover_artwork_thumbnail_url");
    return audio;
}

std::optional<IGAccount> IGAccount::fromPage(const json::Value& page) {
    const json::Value* business = graph_values::member(page, "instagram_business_account");
    // A Page with no linked professional account gives nothing. The id and user name come from the
    // nested object, the page name from the Page itself.
    if (!business || !business->is_object()) return std::nullopt;
    auto id = graph_coding::string(graph_values::member(*business, "id"));
    if (!id) return std::nullopt;
    return IGAccount{*id, graph_values::text(*business, "username"), graph_values::text(page, "name")};
}

// ---------------------------------------------------------------------------------------------
// Errors

IGError::IGError(Case c, std::int64_t code, std::optional<std::int64_t> subcode, std::string message, bool flag)
    : case_(c), code_(code), subcode_(subcode), message_(std::move(message)), flag_(flag) {
    // The shared fields change meaning with the case: code_ is the Graph code for api and the
    // status for http, and flag_ means transient for api and retriable for upload.
    switch (case_) {
    case Case::noAccount:
    case Case::refused:
        description_ = message_;
        break;
    case Case::api:
        // Code 190 gets advice on renewing the token instead of the number. Other codes are shown
        // with the subcode if there is one: code 100 with subcode 33 reads "Instagram error
        // 100/33: " and the message.
        if (code_ == 190) {
            description_ = "the token was rejected (" + message_ +
                           "). Get a fresh one (docs/INSTAGRAM_SETUP.md) and run `tavocut ig login`.";
        } else {
            description_ = "Instagram error " + std::to_string(code_);
            if (subcode_) description_ += "/" + std::to_string(*subcode_);
            description_ += ": " + message_;
        }
        break;
    case Case::http:
        description_ = "HTTP " + std::to_string(code_) + ": " + message_;
        break;
    case Case::upload:
        description_ = "upload failed: " + message_;
        break;
    case Case::container:
        description_ = "Instagram couldn't process the reel: " + message_;
        break;
    case Case::noToken:
        description_ =
            "no Instagram token. Set one up (docs/INSTAGRAM_SETUP.md), then run `tavocut ig login`, "
            "or set TAVO_IG_TOKEN.";
        break;
    }
}

IGError IGError::noAccount(std::string message) {
    return {Case::noAccount, 0, std::nullopt, std::move(message), false};
}
IGError IGError::api(std::int64_t code, std::optional<std::int64_t> subcode, std::string message, bool transient) {
    return {Case::api, code, subcode, std::move(message), transient};
}
IGError IGError::http(std::int64_t status, std::string body) {
    return {Case::http, status, std::nullopt, std::move(body), false};
}
IGError IGError::upload(std::string message, bool retriable) {
    return {Case::upload, 0, std::nullopt, std::move(message), retriable};
}
IGError IGError::container(std::string message) {
    return {Case::container, 0, std::nullopt, std::move(message), false};
}
IGError IGError::refused(std::string message) { return {Case::refused, 0, std::nullopt, std::move(message), false}; }
IGError IGError::noToken() { return {Case::noToken, 0, std::nullopt, {}, false}; }

IGError IGError::redacted(const std::string& secret) const {
    std::string message = message_;
    replaceAll(message, secret, "[token]");
    // Goes through the constructor again, so the description is rebuilt from the replaced message;
    // changing message_ alone would leave the secret in the description.
    return {case_, code_, subcode_, std::move(message), flag_};
}

// ---------------------------------------------------------------------------------------------
// Own JSON coding

namespace {

std::optional<std::string> readURL(const json::Node& node, const char* key) {
    auto value = node.getOptional<std::string>(key);
    // A missing key is accepted, but a value that is present must be an absolute URL; the failure
    // is raised on the member itself.
    if (value && !http::isAbsoluteURL(*value)) node.member(key).fail("expected an absolute URL");
    return value;
}

}  // namespace

json::Value toJson(const IGAudio& a) {
    // These keys are the program's own, "durationMs" where Graph says "duration_in_ms", so the
    // result is read back by fromJson and not by fromGraph.
    json::Value o = json::Value::object();
    o["id"] = a.id;
    o["title"] = a.title;
    json::setOptional(o, "artist", a.artist);
    json::setOptional(o, "username", a.username);
    o["kind"] = a.kind;
    o["durationMs"] = a.durationMs;
    json::setOptional(o, "adsEligible", a.adsEligible);
    json::setOptional(o, "previewLink", a.previewLink);
    json::setOptional(o, "downloadURL", a.downloadURL);
    json::setOptional(o, "cover", a.cover);
    return o;
}

void fromJson(const json::Node& n, IGAudio& a) {
    a.id = n.get<std::string>("id");
    a.title = n.get<std::string>("title");
    a.artist = n.getOptional<std::string>("artist");
    a.username = n.getOptional<std::string>("username");
    a.kind = n.get<std::string>("kind");
    a.durationMs = n.get<std::int64_t>("durationMs");
    a.adsEligible = n.getOptional<bool>("adsEligible");
    a.previewLink = readURL(n, "previewLink");
    a.downloadURL = readURL(n, "downloadURL");
    a.cover = readURL(n, "cover");
}

json::Value toJson(const IGAccount& a) {
    json::Value o = json::Value::object();
    o["id"] = a.id;
    json::setOptional(o, "username", a.username);
    json::setOptional(o, "page", a.page);
    return o;
}

void fromJson(const json::Node& n, IGAccount& a) {
    a.id = n.get<std::string>("id");
    a.username = n.getOptional<std::string>("username");
    a.page = n.getOptional<std::string>("page");
}

json::Value toJson(const IGPost& p) {
    json::Value o = json::Value::object();
    o["id"] = p.id;
    json::setOptional(o, "permalink", p.permalink);
    return o;
}

void fromJson(const json::Node& n, IGPost& p) {
    p.id = n.get<std::string>("id");
    p.permalink = readURL(n, "permalink");
}

std::string_view name(IGCheck::Level level) {
    switch (level) {
    case IGCheck::Level::ok:
        return "ok";
    case IGCheck::Level::warning:
        return "warning";
    case IGCheck::Level::error:
        return "error";
    }
    // Reached only by a value outside the enumeration, which is then named as the most severe
    // level.
    return "error";
}

std::optional<IGCheck::Level> levelNamed(std::string_view text) {
    // Goes through name(), so the spellings are kept in one place. The match is exact, and "OK"
    // gives nothing.
    for (IGCheck::Level level : {IGCheck::Level::ok, IGCheck::Level::warning, IGCheck::Level::error})
        if (name(level) == text) return level;
    return std::nullopt;
}

std::string IGCheck::description() const {
    const char* glyph = level == Level::ok ? "\u2713" : level == Level::warning ? "!" : "\u2717";
    return std::string(glyph) + " " + message;
}

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    // Inside single quotes a shell takes everything literally except the quote itself. Each one
    // therefore closes the string, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Needs a non-empty `from`, which would otherwise match everywhere; both calls in curl() pass
    // a fixed escape.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string IGRequest::curl() const {
    const std::string shown = replaced(replaced(url, "%7B", "{"), "%7D", "}");
    // The address is in single quotes, but the authorization header is in double quotes so that
    // the shell fills in the variable. The printed command thus names the token without containing
    // it.
    std::vector<std::string> parts{"curl -X " + method + " " + quoted(shown),
                                   "-H \"Authorization: OAuth $TAVO_IG_TOKEN\""};
    for (const auto& [name, value] : headers) parts.push_back("-H " + quoted(name + ": " + value));
    // The form holds unencoded values, and this option leaves the encoding of the value to curl;
    // encoding here as well would escape it twice.
    for (const auto& [key, value] : form) parts.push_back("--data-urlencode " + quoted(key + "=" + value));
    if (file) parts.push_back("--data-binary " + quoted("@" + file->string()));
    std::string out;
    // A backslash and a line break join the parts, so the lines can be pasted into a shell as one
    // command.
    for (const std::string& part : parts) out += (out.empty() ? "" : " \\\n     ") + part;
    return out;
}

}  // namespace tavo

// Mixes in the same ten fields that toJson writes. Equal tracks must hash equally, so a field that
// equality ignores must not be added here.
std::size_t std::hash<tavo::IGAudio>::operator()(const tavo::IGAudio& a) const noexcept {
    std::size_t seed = 0;
    tavo::hashInto(seed, a.id);
    tavo::hashInto(seed, a.title);
    tavo::hashInto(seed, a.artist);
    tavo::hashInto(seed, a.username);
    tavo::hashInto(seed, a.kind);
    tavo::hashInto(seed, a.durationMs);
    tavo::hashInto(seed, a.adsEligible);
    tavo::hashInto(seed, a.previewLink);
    tavo::hashInto(seed, a.downloadURL);
    tavo::hashInto(seed, a.cover);
    return seed;
}

// Follows the same rule for accounts: the id alone doesn't decide the hash, and the same id with
// another user name or page generally hashes differently.
std::size_t std::hash<tavo::IGAccount>::operator()(const tavo::IGAccount& a) const noexcept {
    std::size_t seed = 0;
    tavo::hashInto(seed, a.id);
    tavo::hashInto(seed, a.username);
    tavo::hashInto(seed, a.page);
    return seed;
}
