#include "engine/model/json.h"

#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace tavo::json {

namespace {

const Value& nullValue() {
    static const Value null;
    return null;
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading positions

Node Node::member(const char* key) const {
    if (!value_.is_object()) fail("expected an object, found " + describe(value_));
    auto it = value_.find(key);
    if (it == value_.end()) Node(nullValue(), this, key, 0).fail("required value is missing");
    if (it->is_null()) Node(nullValue(), this, key, 0).fail("required value is null");
    return Node(*it, this, key, 0);
}

std::optional<Node> Node::optionalMember(const char* key) const {
    if (!value_.is_object()) fail("expected an object, found " + describe(value_));
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return std::nullopt;
    return Node(*it, this, key, 0);
}

Node Node::at(std::size_t index) const {
    if (!value_.is_array()) fail("expected an array, found " + describe(value_));
    return Node(value_.at(index), this, nullptr, index);
}

std::size_t Node::size() const {
    if (!value_.is_array()) fail("expected an array, found " + describe(value_));
    return value_.size();
}

std::string Node::path() const {
    std::vector<const Node*> chain;
    for (const Node* n = this; n->parent_; n = n->parent_) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Node& n = **it;
        if (n.key_) {
            if (!out.empty()) out += '.';
            out += n.key_;
        } else {
            out += '[' + std::to_string(n.index_) + ']';
        }
    }
    return out;
}

void Node::fail(const std::string& what) const {
    std::string message(document_);
    message += ": ";
    const std::string where = path();
    if (!where.empty()) message += where + ": ";
    throw DocumentError(message + what);
}

std::string describe(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return value.dump();
    case Value::value_t::string: {
        std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
        if (text.size() > 42) text = text.substr(0, 40) + "…\"";
        return "the text " + text;
    }
    case Value::value_t::array: return "an array";
    case Value::value_t::object: return "an object";
    default: return "an unsupported value";
    }
}

void decode(const Node& node, double& out) {
    const Value& v = node.value();
    if (!v.is_number()) node.fail("expected a number, found " + describe(v));
    out = v.get<double>();
}

void decode(const Node& node, std::int64_t& out) {
    const Value& v = node.value();
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return;
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            node.fail(describe(v) + " is out of range for a whole number");
        out = static_cast<std::int64_t>(u);
        return;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2.0 is a whole number written in another form; 2.5 is not.
        if (d != std::floor(d)) node.fail("expected a whole number, found " + describe(v));
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            node.fail(describe(v) + " is out of range for a whole number");
        out = static_cast<std::int64_t>(d);
        return;
    }
    node.fail("expected a whole number, found " + describe(v));
}

void decode(const Node& node, bool& out) {
    const Value& v = node.value();
    if (!v.is_boolean()) node.fail("expected true or false, found " + describe(v));
    out = v.get<bool>();
}

void decode(const Node& node, std::string& out) {
    const Value& v = node.value();
    if (!v.is_string()) node.fail("expected a text, found " + describe(v));
    out = v.get<std::string>();
}

// ---------------------------------------------------------------------------------------------
// Writing text

namespace {

// Appends the UTF-8 text as a JSON string. Bytes that are not UTF-8 become U+FFFD so that the
// output is always valid JSON; "/" is escaped as the platform writer of these documents does.
void appendString(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // Length and smallest code point of a well-formed sequence starting with c.
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

void appendReal(std::string& out, double v) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    // Keep reals recognisable as reals: 2 is written 2.0 (and -0.0 keeps its sign).
    if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

template <class T> void appendInteger(std::string& out, T v) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
}

struct Dumper {
    std::string out;
    std::string_view document;
    std::vector<std::string> path;

    [[noreturn]] void failHere(const std::string& what) {
        std::string where;
        for (const auto& p : path) {
            if (!where.empty() && p[0] != '[') where += '.';
            where += p;
        }
        throw DocumentError(std::string(document) + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    void newline(int depth) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void value(const Value& v, int depth) {
        switch (v.type()) {
        case Value::value_t::null: out += "null"; break;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Value::value_t::number_integer: appendInteger(out, v.get<std::int64_t>()); break;
        case Value::value_t::number_unsigned: appendInteger(out, v.get<std::uint64_t>()); break;
        case Value::value_t::number_float: {
            const double d = v.get<double>();
            if (!std::isfinite(d))
                failHere(std::string("cannot write the non-finite number ") +
                         (std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"));
            appendReal(out, d);
            break;
        }
        case Value::value_t::string: appendString(out, v.get_ref<const std::string&>()); break;
        case Value::value_t::array: {
            if (v.empty()) {
                out += "[]";
                break;
            }
            out += '[';
            std::size_t i = 0;
            for (const auto& entry : v) {
                if (i) out += ',';
                newline(depth + 1);
                path.push_back('[' + std::to_string(i) + ']');
                value(entry, depth + 1);
                path.pop_back();
                ++i;
            }
            newline(depth);
            out += ']';
            break;
        }
        case Value::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, entry] : v.items()) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                appendString(out, key);
                out += ": ";
                path.push_back(key);
                value(entry, depth + 1);
                path.pop_back();
            }
            newline(depth);
            out += '}';
            break;
        }
        default: failHere("cannot write this kind of value");
        }
    }
};

}  // namespace

std::string dump(const Value& value, std::string_view document) {
    Dumper d{{}, document, {}};
    d.value(value, 0);
    d.out += '\n';
    return std::move(d.out);
}

Value parse(std::string_view text, std::string_view document) {
    try {
        return Value::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep where and what.
        std::string what = e.what();
        if (auto close = what.find("] "); what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            what = what.substr(close + 2);
        throw DocumentError(std::string(document) + ": not valid JSON: " + what);
    }
}

// ---------------------------------------------------------------------------------------------
// Files

std::string documentName(const std::filesystem::path& file) {
    auto name = file.filename().string();
    return name.empty() ? file.string() : name;
}

void replaceFile(const std::filesystem::path& to, std::string_view bytes) {
    try {
        files::replaceFile(to, bytes);
    } catch (const files::FileError& e) {
        throw DocumentError(documentName(to) + ": cannot write: " + e.what());
    }
}

std::string readFile(const std::filesystem::path& from) {
    try {
        return files::readFile(from, files::kDocumentLimit);
    } catch (const files::FileError& e) {
        throw DocumentError(documentName(from) + ": cannot read: " + e.what());
    }
}

}  // namespace tavo::json
