// How every document of the engine becomes a file and back: one JSON object per record, keys
// sorted, absent optionals left out, strict types when reading, and errors that name the file and
// the path of keys that led to the bad value.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model/json_fwd.h"

namespace tavo {

// A document that cannot be written or read. The message says which file, which key and what is
// wrong, e.g. "take.json: phrases[3].words: lower bound 7 is above upper bound 3".
class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

namespace json {

// A read position inside a parsed document: the value and the path of keys that led to it.
// Decoders take a Node and throw a DocumentError through fail() naming that path. A Node refers
// to its parent, so it must not outlive the Node it was taken from.
class Node {
public:
    Node(const Value& value, std::string_view document) : value_(value), document_(document) {}

    const Value& value() const { return value_; }
    bool isNull() const { return value_.is_null(); }

    // A member of an object; fails when this is not an object or a required member is missing
    // or null.
    Node member(const char* key) const;
    // A member that may be absent: a missing key and a null value both give nothing.
    std::optional<Node> optionalMember(const char* key) const;
    // An entry of an array (the caller checks the index against size()).
    Node at(std::size_t index) const;
    // The entries of an array; fails when this is not an array.
    std::size_t size() const;

    // "phrases[3].words" (empty at the document's root).
    std::string path() const;
    [[noreturn]] void fail(const std::string& what) const;

    // Reads a field of a record: required, or absent when missing or null.
    template <class T>
    T get(const char* key) const;
    template <class T>
    std::optional<T> getOptional(const char* key) const;

private:
    Node(const Value& value, const Node* parent, const char* key, std::size_t index)
        : value_(value), document_(parent->document_), parent_(parent), key_(key), index_(index) {}

    const Value& value_;
    std::string_view document_;
    const Node* parent_ = nullptr;
    const char* key_ = nullptr;  // null for an array entry
    std::size_t index_ = 0;
};

// What a JSON value is, in words ("a string", "an array", "2.5" …), for error messages.
std::string describe(const Value& value);

// Decoders of the primitive field types. Integers refuse fractions; reals accept integer
// literals; neither accepts strings, booleans or null.
void decode(const Node& node, double& out);
void decode(const Node& node, std::int64_t& out);
void decode(const Node& node, bool& out);
void decode(const Node& node, std::string& out);

template <class T>
void decode(const Node& node, std::vector<T>& out);
template <class T>
void decode(const Node& node, std::optional<T>& out);
// A record: anything with toJson/fromJson found by argument-dependent lookup. Its decoder first
// checks that the value is an object.
template <class T>
concept Record = requires(const T& v, T& out, const Node& n) {
    { toJson(v) } -> std::same_as<Value>;
    fromJson(n, out);
};
template <Record T>
void decode(const Node& node, T& out);
template <class T>
void decode(const Node& node, std::map<std::string, T>& out);

// Encoders of the primitive field types; a record's encoder builds an object from them. Absent
// optionals are left out by the record encoders (see setOptional).
inline Value encode(double v) { return Value(v); }
inline Value encode(std::int64_t v) { return Value(v); }
inline Value encode(bool v) { return Value(v); }
inline Value encode(const std::string& v) { return Value(v); }

template <Record T>
Value encode(const T& record) {
    return toJson(record);
}
template <class T>
Value encode(const std::vector<T>& list);
template <class T>
Value encode(const std::optional<T>& v);  // null when absent (list entries)
template <class T>
Value encode(const std::map<std::string, T>& map);

// Sets object[key] only when the value is present.
template <class T>
void setOptional(Value& object, const char* key, const std::optional<T>& v);

// Named values (enumerations): a table of every value with its name, matched exactly.
template <class E>
struct NamedValue {
    E value;
    const char* name;
};
template <class E, std::size_t N>
E decodeNamed(const Node& node, const NamedValue<E> (&table)[N]);

// The document's text: pretty-printed with two spaces, one member per line, keys sorted, "/"
// written as "\/", reals in their shortest form that reads back to the same double. Throws
// DocumentError naming `document` and the key path when a real is not finite.
std::string dump(const Value& value, std::string_view document);
// Parses text within bounded_json's limits (32 levels, 256 MiB of values); throws DocumentError
// naming `document` when it is not JSON or goes beyond them.
Value parse(std::string_view text, std::string_view document);

// Replaces the file with `bytes` as a whole: written to a private temporary file in the same
// folder and renamed over the destination, so a reader sees the old or the new content, never a
// part. On failure the destination is unchanged and no temporary file is left. Throws
// DocumentError "NAME: cannot write: REASON".
void replaceFile(const std::filesystem::path& to, std::string_view bytes);
// The whole file, which must be a regular file of at most 256 MiB (checked before anything is
// read, so a FIFO or a device never stalls or floods the reader); throws DocumentError
// "NAME: cannot read: REASON".
std::string readFile(const std::filesystem::path& from);

// The name used in messages for a document file: its file name.
std::string documentName(const std::filesystem::path& file);

// Writing and reading whole documents. Any type with `json::Value toJson(const T&)` and
// `void fromJson(const json::Node&, T&)` found by argument-dependent lookup can be used.

// The document's text as it is written to files.
template <class T>
std::string toText(const T& value, std::string_view document = "document");
// Reads a document from text; `document` names it in errors.
template <class T>
T fromText(std::string_view text, std::string_view document = "document");

// Writes the document to the file (replacing it as a whole). The folder must exist.
template <class T>
void write(const T& value, const std::filesystem::path& to);
// Reads the whole file as a document of type T.
template <class T>
T read(const std::filesystem::path& from);

}  // namespace json

// ---------------------------------------------------------------------------------------------
// Template definitions.

namespace json {

template <Record T>
void decode(const Node& node, T& out) {
    if (!node.value().is_object()) node.fail("expected an object, found " + describe(node.value()));
    fromJson(node, out);
}

template <class T>
void decode(const Node& node, std::vector<T>& out) {
    const std::size_t n = node.size();
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        T entry{};
        decode(node.at(i), entry);
        out.push_back(std::move(entry));
    }
}

template <class T>
void decode(const Node& node, std::optional<T>& out) {
    if (node.isNull()) {
        out.reset();
        return;
    }
    T v{};
    decode(node, v);
    out = std::move(v);
}

template <class T>
void decode(const Node& node, std::map<std::string, T>& out) {
    if (!node.value().is_object()) node.fail("expected an object, found " + describe(node.value()));
    out.clear();
    for (const auto& item : node.value().items()) {
        T v{};
        decode(node.member(item.key().c_str()), v);
        out.emplace(item.key(), std::move(v));
    }
}

template <class T>
Value encode(const std::vector<T>& list) {
    Value array = Value::array();
    for (const auto& entry : list) array.push_back(encode(entry));
    return array;
}

template <class T>
Value encode(const std::optional<T>& v) {
    return v ? encode(*v) : Value(nullptr);
}

template <class T>
Value encode(const std::map<std::string, T>& map) {
    Value object = Value::object();
    for (const auto& [key, v] : map) object[key] = encode(v);
    return object;
}

template <class T>
void setOptional(Value& object, const char* key, const std::optional<T>& v) {
    if (v) object[key] = encode(*v);
}

template <class T>
T Node::get(const char* key) const {
    T out{};
    decode(member(key), out);
    return out;
}

template <class T>
std::optional<T> Node::getOptional(const char* key) const {
    auto m = optionalMember(key);
    if (!m) return std::nullopt;
    T out{};
    decode(*m, out);
    return out;
}

template <class E, std::size_t N>
E decodeNamed(const Node& node, const NamedValue<E> (&table)[N]) {
    if (!node.value().is_string()) node.fail("expected a string, found " + describe(node.value()));
    const auto& text = node.value().template get_ref<const std::string&>();
    for (const auto& entry : table)
        if (text == entry.name) return entry.value;
    std::string names;
    for (const auto& entry : table) {
        if (!names.empty()) names += ", ";
        names += entry.name;
    }
    node.fail(describe(node.value()) + " is not one of " + names);
}

template <class T>
std::string toText(const T& value, std::string_view document) {
    return dump(toJson(value), document);
}

template <class T>
T fromText(std::string_view text, std::string_view document) {
    const Value root = parse(text, document);
    T out{};
    decode(Node(root, document), out);
    return out;
}

template <class T>
void write(const T& value, const std::filesystem::path& to) {
    const std::string name = documentName(to);
    replaceFile(to, dump(toJson(value), name));
}

template <class T>
T read(const std::filesystem::path& from) {
    const std::string name = documentName(from);
    return fromText<T>(readFile(from), name);
}

}  // namespace json

}  // namespace tavo
