// Reading single values out of Graph answers, shared by the value types and the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/model/json_fwd.h"

namespace tavo::graph_values {

// The member of an object; null when the value is not an object or has no such key.
const json::Value* member(const json::Value& object, const char* key);

// A JSON number as an integer, a fraction truncated; nothing for any other value or none. A
// number beyond the 64-bit range throws IGError::http with `status` and a text naming `field`.
std::optional<std::int64_t> integer(const json::Value* value, std::string_view field, std::int64_t status = 200);

// A string member, or nothing.
std::optional<std::string> text(const json::Value& object, const char* key);

}  // namespace tavo::graph_values
