// How Graph requests are written and answers read: addresses, percent-encoding, small JSON
// values, the check of every name that enters an address, and the decoding of answers into
// objects or errors. Pure functions: nothing here sends or reads a file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ig/ig_types.h"
#include "engine/model/json_fwd.h"

namespace tavo::graph_coding {

// The Graph API root; the version and the path are appended to it.
inline constexpr std::string_view kGraphBase = "https://graph.facebook.com/";
// The field list of Page objects that leads to their Instagram accounts.
inline constexpr std::string_view kAccountFields = "name,instagram_business_account{id,username}";

// The base endpoint + version + "/" + path, then "?" and the query sorted by key with commas
// kept. Throws IGError::refused when the version or a path segment is not a plain name.
std::string graph(const std::string& path, const std::map<std::string, std::string>& query, const std::string& version);
// key=value pairs joined by "&", percent-encoded (UTF-8, upper-case hex) except for the
// unreserved characters and those of `keep`.
std::string encode(const IGRequest::Pairs& pairs, std::string_view keep = {});
// Compact JSON with sorted keys; empty when it cannot be written.
std::string json(const json::Value& object);
// A JSON string as it stands, a number as its decimal text, anything else nothing.
std::optional<std::string> string(const json::Value* value);
// The answer as a JSON object, or the IGError it carries or stands for.
json::Value decode(std::string_view body, int status);
// Throws IGError::refused unless `text` is 1 to 128 of [A-Za-z0-9_.-] and not "." or "..":
// the check of every id, version and user name before it enters a request's path.
void requirePlainName(std::string_view text, std::string_view what);

// The makers of the account, permission and quota requests.
IGRequest accountsRequest(const std::string& version);
IGRequest pageAccountRequest(const std::string& version);
IGRequest permissionsRequest(const std::string& version);
IGRequest publishingLimitRequest(const std::string& userID, const std::string& version);

// Answer readers: lenient, missing fields give empty lists, 0 used and 100 in total.
std::vector<IGAccount> accountsFrom(const json::Value& answer);
std::vector<std::string> permissionsFrom(const json::Value& answer);
IGPublishingLimit publishingLimitFrom(const json::Value& answer);

}  // namespace tavo::graph_coding
