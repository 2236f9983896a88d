#include "cli/promo_events.h"

#include "platform/log/log.h"
#include "platform/process/program_entry.h"
#include "platform/text/unicode_text.h"

#include "engine/model/json.h"

namespace tavo {

namespace {

// Invalid bytes become U+FFFD, in keys and texts at any depth.
json::Value repaired(const json::Value& value) {
    if (value.is_string()) return text::utf8(text::scalars(value.get_ref<const std::string&>()));
    if (value.is_array()) {
        json::Value out = json::Value::array();
        for (const json::Value& v : value) out.push_back(repaired(v));
        return out;
    }
    if (value.is_object()) {
        json::Value out = json::Value::object();
        for (const auto& item : value.items()) out[text::utf8(text::scalars(item.key()))] = repaired(item.value());
        return out;
    }
    return value;
}

}  // namespace

std::string Events::encode(const json::Value& event) {
    const std::string compact = repaired(event).dump();
    // "/" only ever stands inside strings in JSON text, so every one of them can be escaped.
    std::string line;
    line.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/') line += '\\';
        line += c;
    }
    return line;
}

void Events::send(const json::Value& event) {
    if (!on_) return;
    const std::string line = encode(event) + "\n";
    std::lock_guard hold(lock_);
    if (closed_) return;
    if (!ProgramEntry::sendStandardOutput(line)) {
        closed_ = true;
        throw CLIError("standard output is closed");
    }
}

void Events::say(const std::string& line) const {
    if (on_)
        Log::raw(line + "\n");
    else
        Log::print(line + "\n");
}

}  // namespace tavo
