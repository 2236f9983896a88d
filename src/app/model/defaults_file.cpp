#include "app/model/defaults_file.h"

#include "platform/bounded_json/bounded_json.h"

namespace tavo::app::defaults_file {

namespace {

using Json = nlohmann::json;

bool knownKind(std::string_view key, const Json& value) {
    if (key == prefsKey) return value.is_object();
    if (key == learnedFrameKey || key == welcomedKey) return value.is_boolean();
    if (key == lastUpdateCheckKey) return value.is_number();
    return false;
}

bool known(std::string_view key) {
    return key == prefsKey || key == learnedFrameKey || key == welcomedKey || key == lastUpdateCheckKey;
}

}  // namespace

Reading read(std::string_view text) {
    Reading reading;
    Json parsed;
    try {
        // The file is at most a megabyte; what it holds of ours is a few kilobytes.
        parsed = bounded_json::parse(text, {maxDepth, std::size_t{16} << 20},
                                     [](std::size_t depth, std::string_view key) { return depth > 1 || known(key); });
    } catch (const bounded_json::JsonError& e) {
        // A syntax error quotes the file's bytes, which are not for the log.
        reading.damage = e.kind() == bounded_json::JsonError::Kind::syntax ? "not JSON" : e.what();
        return reading;
    }
    if (!parsed.is_object()) {
        reading.damage = "not a JSON object";
        return reading;
    }
    for (auto& [key, value] : parsed.items()) {
        if (knownKind(key, value))
            reading.values[key] = std::move(value);
        else
            reading.damage += (reading.damage.empty() ? "unusable value of " : ", ") + key;
    }
    return reading;
}

std::string text(const nlohmann::json& values) {
    // A device's name may not be UTF-8: such bytes become U+FFFD rather than fail the write.
    return values.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace tavo::app::defaults_file
