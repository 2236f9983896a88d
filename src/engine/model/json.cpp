/*
 * Carries documents between files, text and typed fields. Reading goes from readFile through parse
 * to a root Node; decoders then step down with member and at, and each Node remembers its parent
 * so that fail can spell out the path to a bad value. Writing goes the other way: dump checks the
 * value and makes the text, and replaceFile stores it. Errors of the file and parser layers are
 * rethrown as DocumentError, so callers have one type to catch.
 */
#include "engine/model/json.h"

#include "platform/bounded_json/bounded_json.h"
#include "platform/files/file_checks.h"
#include "platform/files/replace_file.h"

#include <cmath>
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
    // The failure is raised from a Node made for the missing key, not from this one, so the path
    // includes that key: "picture[1].speed: required value is missing".
    if (it == value_.end()) Node(nullValue(), this, key, 0).fail("required value is missing");
    if (it->is_null()) Node(nullValue(), this, key, 0).fail("required value is null");
    return Node(*it, this, key, 0);
}

std::optional<Node> Node::optionalMember(const char* key) const {
    // Only the member is optional: a value that is not an object still fails instead of counting
    // as an absent key.
    if (!value_.is_object()) fail("expected an object, found " + describe(value_));
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return std::nullopt;
    return Node(*it, this, key, 0);
}

Node Node::at(std::size_t index) const {
    if (!value_.is_array()) fail("expected an array, found " + describe(value_));
    // The null key marks the Node as an array entry, which path() then writes as an index.
    return Node(value_.at(index), this, nullptr, index);
}

std::size_t Node::size() const {
    if (!value_.is_array()) fail("expected an array, found " + describe(value_));
    return value_.size();
}

std::string Node::path() const {
    std::vector<const Node*> chain;
    // Collects the Nodes from here upwards and stops at the root, which has no parent and adds
    // nothing to the path. The loop below runs backwards: "captions", 2, "style" becomes
    // "captions[2].style", with a dot only before a key that follows something.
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
    // At the root the path is empty and its part is left out, as in "edit.json: expected an
    // object, found an array".
    if (!where.empty()) message += where + ": ";
    throw DocumentError(message + what);
}

std::string describe(const Value& value) {
    switch (value.type()) {
    case Value::value_t::null:
        return "null";
    case Value::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return value.dump();
    case Value::value_t::string: {
        // Replacing bad UTF-8 keeps the library from throwing its own exception while an error
        // message is being built.
        std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
        // The size counts bytes and includes both quotes. A text of 40 plain letters makes 42 and
        // stays whole; one of 60 makes 62 and keeps the opening quote and 39 letters before the
        // ellipsis.
        if (text.size() > 42) text = text.substr(0, 40) + "…\"";
        return "the text " + text;
    }
    case Value::value_t::array:
        return "an array";
    case Value::value_t::object:
        return "an object";
    default:
        return "an unsupported value";
    }
}

void decode(const Node& node, double& out) {
    const Value& v = node.value();
    if (!v.is_number()) node.fail("expected a number, found " + describe(v));
    out = v.get<double>();
}

void decode(const Node& node, std::int64_t& out) {
    const Value& v = node.value();
    // The library counts unsigned numbers as integers too, so the second test leaves only signed
    // ones here, which fit as they are.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return;
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Compared while still unsigned: 9223372036854775807 passes, and one more is refused
        // instead of wrapping to a negative number.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            node.fail(describe(v) + " is out of range for a whole number");
        out = static_cast<std::int64_t>(u);
        return;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2.0 is a whole number written in another form; 2.5 is not.
        if (d != std::floor(d)) node.fail("expected a whole number, found " + describe(v));
        // Must come before the cast, which is undefined for values outside the range. Both bounds
        // are powers of two that a double holds exactly; the largest int64 is not, so the upper
        // test uses >= against the next number. Infinities pass the floor test above and are
        // stopped here.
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

// The library writes a non-finite real as null, which would read back as a missing value: refuse
// it instead, naming the key path that holds it.
void refuseNonFinite(const Value& v, std::vector<std::string>& path, std::string_view document) {
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) return;
        std::string where;
        for (const auto& p : path) {
            // Indexes are stored with their bracket, so the first character tells them from keys:
            // "beats" and "[3]" join as "beats[3]".
            if (!where.empty() && p[0] != '[') where += '.';
            where += p;
        }
        throw DocumentError(std::string(document) + ": " + (where.empty() ? "" : where + ": ") +
                            "cannot write the non-finite number " +
                            (std::isnan(d) ? "nan"
                             : d > 0       ? "inf"
                                           : "-inf"));
    }
    // The one path vector is shared by the whole recursion; each push is matched by a pop, so
    // siblings start from the same prefix.
    if (v.is_array()) {
        std::size_t i = 0;
        for (const auto& entry : v) {
            path.push_back('[' + std::to_string(i++) + ']');
            refuseNonFinite(entry, path, document);
            path.pop_back();
        }
    } else if (v.is_object()) {
        for (const auto& [key, entry] : v.items()) {
            path.push_back(key);
            refuseNonFinite(entry, path, document);
            path.pop_back();
        }
    }
}

}  // namespace

std::string dump(const Value& value, std::string_view document) {
    std::vector<std::string> path;
    refuseNonFinite(value, path, document);
    // Bytes that are not UTF-8 become U+FFFD so the file is always valid JSON.
    const std::string text = value.dump(2, ' ', false, Value::error_handler_t::replace);
    // "/" can only occur inside strings, and the documents' readers elsewhere write it as "\/".
    std::string out;
    // Leaves a sixteenth extra for backslashes and one byte for the final newline: 1600 bytes
    // reserve 1701. More slashes than that only cost a reallocation.
    out.reserve(text.size() + text.size() / 16 + 1);
    for (const char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    out += '\n';
    return out;
}

Value parse(std::string_view text, std::string_view document) {
    try {
        return bounded_json::parse(text);
    } catch (const bounded_json::JsonError& e) {
        // Separates text that is not JSON from input the parser refused for another reason, such
        // as going beyond its limits.
        const bool syntax = e.kind() == bounded_json::JsonError::Kind::syntax;
        throw DocumentError(std::string(document) + (syntax ? ": not valid JSON: " : ": cannot read: ") + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Files

std::string documentName(const std::filesystem::path& file) {
    auto name = file.filename().string();
    // A path that ends in a separator has no file name, so the whole path stands in and the
    // message still names something.
    return name.empty() ? file.string() : name;
}

void replaceFile(const std::filesystem::path& to, std::string_view bytes) {
    try {
        // The bytes are complete before this call; json::write runs dump first, so a number that
        // cannot be written leaves the old file untouched.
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
