/*
 * Takes single values out of parsed JSON whose shape isn't known in advance. A missing or wrongly
 * typed value gives null or nothing, and integer accepts the pointer from member even when it is
 * null, so callers can chain the two without checks.
 */
#include "engine/ig/graph_values.h"

#include "engine/ig/ig_types.h"
#include "engine/model/json.h"

#include <cmath>

namespace tavo::graph_values {

const json::Value* member(const json::Value& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integer(const json::Value* value, std::string_view field, std::int64_t status) {
    if (!value || !value->is_number()) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        // A value above INT64_MAX falls through to the throw below, as an out-of-range float does.
        // It is reported instead of wrapping to a negative number.
        const auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    } else {
        // Truncated towards zero; only values whose truncation fits are converted, since the
        // conversion of any other is undefined.
        const double d = std::trunc(value->get<double>());
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
    }
    throw IGError::http(status,
                        "the answer's \"" + std::string(field) + "\" is not a 64-bit integer (" + value->dump() + ")");
}

std::optional<std::string> text(const json::Value& object, const char* key) {
    const json::Value* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace tavo::graph_values
