// How the client's requests are written and its answers read: addresses, percent-encoding,
// small JSON values, ids, and the decoding of answers into objects or errors.
#include "engine/ig/graph_coding.h"
#include "engine/ig/graph_values.h"
#include "engine/model/json.h"
#include "platform/http/https_client.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

#include <cmath>

namespace tavo::graph_coding {

namespace {

// Limits how much of an answer's body is quoted in an HTTP error, counted in bytes of the raw
// body.
constexpr std::size_t kErrorBodyBytes = 300;
// Deeper answers are not Graph answers; refusing them keeps every reader of the parsed value,
// the recursive writer included, far from the stack's end.
constexpr int kMaxNesting = 128;

// Compares ASCII ranges directly instead of using the character functions of the C library, so the
// locale has no say in what may stand in an address.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// libcurl escapes every byte but the unreserved characters and has no set of its own to keep: the
// characters of `keep` (the commas of a query's field lists) go back between the escaped runs.
std::string percentEncode(std::string_view text, std::string_view keep) {
    // With "," kept, "config,quota_usage" is written as the run "config", the bare comma and the
    // run "quota_usage". When no kept character is left, stop is npos, substr clips to the end of
    // the text, and the last run, possibly empty, ends the loop.
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t stop = keep.empty() ? std::string_view::npos : text.find_first_of(keep, start);
        out += http::percentEncoded(text.substr(start, stop - start));
        if (stop == std::string_view::npos) return out;
        out += text[stop];
        start = stop + 1;
    }
}

// Counts open brackets on the raw bytes, so the limit takes effect before the parser builds a
// value. 128 nested arrays pass and the 129th opening bracket is refused. Brackets inside strings
// don't count. Whether the text is valid JSON is left to the parser.
bool nestedTooDeeply(std::string_view body) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            // Skips the byte after a backslash, so that an escaped quote doesn't end the string
            // and bring the brackets after it into the count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// A text safe to show in one error line: control characters escaped, at most 60 bytes.
std::string shown(std::string_view text) {
    std::string out;
    // The limit counts input bytes, so escapes can make the result longer: a newline becomes the
    // four characters "\x0A". The cast to unsigned char matters where char is signed, because the
    // bytes of non-ASCII UTF-8 would be negative there and be taken for control characters.
    for (char ch : text.substr(0, 60)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += text::format("\\x%02X", c);
        } else {
            out += ch;
        }
    }
    if (text.size() > 60) out += "\u2026";
    return text::utf8(text::scalars(out));
}

}  // namespace

void requirePlainName(std::string_view text, std::string_view what) {
    // "." and ".." are made of permitted characters but would move the path to another level, so
    // they are refused by name. "~" is refused too, although it is unreserved. No "/", "?" or "#"
    // can get through, so a name can't add a segment or start a query.
    bool plain = !text.empty() && text.size() <= 128 && text != "." && text != "..";
    for (char c : text) plain = plain && (isUnreserved(static_cast<unsigned char>(c)) && c != '~');
    if (!plain)
        throw IGError::refused("the " + std::string(what) + " \"" + shown(text) +
                               "\" is not usable in a Graph address: it may hold only letters, digits, \"_\", "
                               "\".\" and \"-\" (at most 128)");
}

std::string graph(const std::string& path, const std::map<std::string, std::string>& query,
                  const std::string& version) {
    requirePlainName(version, "Graph API version");
    std::string written;
    // Splits the path at each "/" and checks every part by itself. A leading, trailing or doubled
    // slash yields an empty part, which requirePlainName refuses.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = std::string_view(path).substr(start, slash - start);
        // The ids a dry run cannot know yet stand as whole parts, braces percent-encoded.
        if (part == "{ig-user-id}" || part == "{container-id}" || part == "{media-id}") {
            // Drops the braces and writes their escapes: "{media-id}" becomes "%7Bmedia-id%7D".
            // IGRequest::curl turns them back into braces for display.
            written += "%7B" + std::string(part.substr(1, part.size() - 2)) + "%7D";
        } else {
            requirePlainName(part, "Graph path part");
            written += part;
        }
        if (slash == std::string::npos) break;
        written += '/';
        start = slash + 1;
    }
    std::string url = std::string(kGraphBase) + version + "/" + written;
    if (!query.empty()) {
        // std::map is ordered by key, which is the order the query is written in.
        IGRequest::Pairs pairs(query.begin(), query.end());
        url += "?" + encode(pairs, ",");
    }
    return url;
}

std::string encode(const IGRequest::Pairs& pairs, std::string_view keep) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        // Key and value are encoded before they are joined, so a "=" or "&" inside either can't be
        // mistaken for a separator as long as `keep` doesn't hold it.
        out += percentEncode(key, keep) + "=" + percentEncode(value, keep);
    }
    return out;
}

std::string json(const json::Value& object) {
    try {
        // The strict handler throws on text that isn't valid UTF-8 instead of replacing it; the
        // catch below turns that into the empty string.
        return object.dump(-1, ' ', false, json::Value::error_handler_t::strict);
    } catch (const json::Value::exception&) {
        return {};
    }
}

std::optional<std::string> string(const json::Value* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Unsigned is tested first because is_number_integer is true for unsigned numbers as well;
    // this way ids above the signed 64-bit range keep their digits.
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // A whole number that arrived as a float is written without a fraction, 12.0 as "12",
        // while 1.5 stays "1.5". The upper bound is exclusive: 2^63 is a valid double but doesn't
        // fit the signed type.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return std::to_string(static_cast<std::int64_t>(d));
        return value->dump();
    }
    return std::nullopt;
}

json::Value decode(std::string_view body, int status) {
    json::Value object;
    bool isObject = false;
    if (!nestedTooDeeply(body)) {
        // Parsing with exceptions turned off gives a discarded value for malformed text. That is
        // not an object, so it ends in the HTTP error at the bottom, as a body nested too deeply
        // does.
        object = json::Value::parse(body.begin(), body.end(), nullptr, false);
        isObject = object.is_object();
    }
    if (isObject) {
        // An "error" object is looked for before the status is, so it throws even when it comes
        // with status 200.
        if (const json::Value* error = graph_values::member(object, "error"); error && error->is_object()) {
            std::string message;
            bool first = true;
            // Joins whichever of the two texts are present with one space: "A" and "B" give "A B",
            // and a lone "B" has no space before it.
            for (const char* key : {"message", "error_user_msg"}) {
                if (auto part = graph_values::text(*error, key)) {
                    message += (first ? "" : " ") + *part;
                    first = false;
                }
            }
            // A missing code counts as 0. A code beyond 64 bits makes integer throw an HTTP error
            // with this answer's status in place of the API error.
            const auto code = graph_values::integer(graph_values::member(*error, "code"), "error.code", status);
            const auto subcode =
                graph_values::integer(graph_values::member(*error, "error_subcode"), "error.error_subcode", status);
            const json::Value* transient = graph_values::member(*error, "is_transient");
            throw IGError::api(code.value_or(0), subcode, message,
                               transient && transient->is_boolean() && transient->get<bool>());
        }
        if (const json::Value* debug = graph_values::member(object, "debug_info"); debug && debug->is_object()) {
            auto message = graph_values::text(*debug, "message");
            const json::Value* retriable = graph_values::member(*debug, "retriable");
            // Without a message the whole debug object is quoted as JSON, so the error still says
            // what was answered. Anything but a true boolean counts as not retriable.
            throw IGError::upload(message ? *message : json(*debug),
                                  retriable && retriable->is_boolean() && retriable->get<bool>());
        }
        if (status >= 200 && status <= 299) return object;
    }
    // Status 200 can end up here as well, when the body is not a JSON object.
    throw IGError::http(status, text::utf8(text::scalars(body.substr(0, kErrorBodyBytes))));
}

// ---------------------------------------------------------------------------------------------
// Request makers and answer readers

IGRequest accountsRequest(const std::string& version) {
    return {"Pages and their Instagram accounts", "GET",
            graph("me/accounts", {{"fields", std::string(kAccountFields)}}, version)};
}

IGRequest pageAccountRequest(const std::string& version) {
    return {"the Page's Instagram account", "GET", graph("me", {{"fields", std::string(kAccountFields)}}, version)};
}

IGRequest permissionsRequest(const std::string& version) {
    return {"granted permissions", "GET", graph("me/permissions", {}, version)};
}

IGRequest publishingLimitRequest(const std::string& userID, const std::string& version) {
    // The id is checked before it is joined to the path. graph() checks only the parts between
    // slashes, so "1/2" would pass there as two valid segments.
    requirePlainName(userID, "account id");
    return {"publishing quota", "GET",
            graph(userID + "/content_publishing_limit", {{"fields", "config,quota_usage"}}, version)};
}

namespace {

const json::Value& listUnder(const json::Value& answer, const char* key) {
    // Static, so that a reference to it can be returned. Otherwise the result points into
    // `answer`, which must outlive it.
    static const json::Value empty = json::Value::array();
    const json::Value* list = graph_values::member(answer, key);
    return list && list->is_array() ? *list : empty;
}

}  // namespace

std::vector<IGAccount> accountsFrom(const json::Value& answer) {
    std::vector<IGAccount> out;
    // Pages without a linked account are skipped and the others keep the answer's order, which
    // decides the account currentAccount takes by default.
    for (const auto& page : listUnder(answer, "data"))
        if (auto account = IGAccount::fromPage(page)) out.push_back(std::move(*account));
    return out;
}

std::vector<std::string> permissionsFrom(const json::Value& answer) {
    std::vector<std::string> out;
    for (const auto& entry : listUnder(answer, "data")) {
        // A missing status compares unequal to "granted", so such an entry is skipped like a
        // declined one.
        if (graph_values::text(entry, "status") != "granted") continue;
        if (auto name = graph_values::text(entry, "permission")) out.push_back(std::move(*name));
    }
    return out;
}

IGPublishingLimit publishingLimitFrom(const json::Value& answer) {
    const json::Value& data = listUnder(answer, "data");
    static const json::Value none = json::Value::object();
    const json::Value& first = data.empty() ? none : data.front();
    IGPublishingLimit limit;
    limit.used = graph_values::integer(graph_values::member(first, "quota_usage"), "quota_usage").value_or(0);
    const json::Value* config = graph_values::member(first, "config");
    // The 100 applies when there is a config without a usable quota_total. Without any config the
    // limit keeps its initial total.
    if (config)
        limit.total =
            graph_values::integer(graph_values::member(*config, "quota_total"), "config.quota_total").value_or(100);
    return limit;
}

}  // namespace tavo::graph_coding
