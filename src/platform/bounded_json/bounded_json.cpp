#include "platform/bounded_json/bounded_json.h"

#include <vector>

namespace tavo::bounded_json {

namespace {

using Json = nlohmann::json;

// What the library allocates for each value, rounded up to the allocator's chunks: a member of an
// object is a tree node (links, key, value), an entry of an array a slot of a vector that may be
// twice as long as it needs, and an object, an array and a string each one block of their own;
// keys and strings past the short-string buffer take one block more.
constexpr std::size_t kMemberCost = 96;
constexpr std::size_t kEntryCost = 32;
constexpr std::size_t kObjectCost = 64;
constexpr std::size_t kArrayCost = 32;
constexpr std::size_t kStringCost = 48;
constexpr std::size_t textCost(std::size_t length) { return length > 15 ? length + 17 : 0; }

std::string mebibytes(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// Builds the tree through the library's own builder, passing it only the events of wanted values
// and stopping the parse once a limit is passed.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    BoundedBuilder(Json& root, const Limits& limits, const KeyFilter& wanted)
        : builder_(root, true), limits_(limits), wanted_(wanted) {}

    bool null() { return skipped() || (charge(0) && builder_.null()); }
    bool boolean(bool v) { return skipped() || (charge(0) && builder_.boolean(v)); }
    bool number_integer(number_integer_t v) { return skipped() || (charge(0) && builder_.number_integer(v)); }
    bool number_unsigned(number_unsigned_t v) { return skipped() || (charge(0) && builder_.number_unsigned(v)); }
    bool number_float(number_float_t v, const string_t& s) {
        return skipped() || (charge(0) && builder_.number_float(v, s));
    }
    bool string(string_t& v) { return skipped() || (charge(kStringCost + textCost(v.size())) && builder_.string(v)); }
    bool binary(binary_t& v) { return skipped() || (charge(v.size()) && builder_.binary(v)); }

    bool start_object(std::size_t n) { return open(kObjectCost, false) && (skipping_ > 0 || builder_.start_object(n)); }
    bool start_array(std::size_t n) { return open(kArrayCost, true) && (skipping_ > 0 || builder_.start_array(n)); }
    bool end_object() { return close() || builder_.end_object(); }
    bool end_array() { return close() || builder_.end_array(); }

    bool key(string_t& k) {
        if (skipping_ > 0) return true;
        if (wanted_ && !wanted_(arrays_.size(), k)) {
            skipNext_ = true;
            return true;
        }
        keyCost_ = textCost(k.size());
        return builder_.key(k);
    }

    template <class Exception>
    bool parse_error(std::size_t at, const std::string& last, const Exception& e) {
        return builder_.parse_error(at, last, e);  // throws the library's error
    }

    // Why the parse stopped, when it was a limit.
    const std::string& refusal() const { return refusal_; }
    JsonError::Kind refusalKind() const { return refusalKind_; }

private:
    // Whether this scalar belongs to a skipped value (and is dropped).
    bool skipped() {
        if (skipping_ > 0) return true;
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        return false;
    }

    // Counts a new value: its place in its container and `own` bytes of its own.
    bool charge(std::size_t own) {
        std::size_t place = 0;
        if (!arrays_.empty()) place = arrays_.back() ? kEntryCost : kMemberCost + keyCost_;
        keyCost_ = 0;
        cost_ += place + own;
        if (cost_ <= limits_.memory) return true;
        refusal_ = "its values would take more than " + mebibytes(limits_.memory) + " of memory";
        refusalKind_ = JsonError::Kind::tooLarge;
        return false;
    }

    bool open(std::size_t own, bool array) {
        if (skipping_ > 0 || skipNext_) {
            skipNext_ = false;
            ++skipping_;
            return true;
        }
        if (arrays_.size() >= limits_.depth) {
            refusal_ = "nested deeper than " + std::to_string(limits_.depth) + " levels";
            refusalKind_ = JsonError::Kind::tooDeep;
            return false;
        }
        if (!charge(own)) return false;
        arrays_.push_back(array);
        return true;
    }

    // True when the container closed was a skipped one.
    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        arrays_.pop_back();
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    const Limits& limits_;
    const KeyFilter& wanted_;
    std::vector<bool> arrays_;  // per open container: an array (else an object)
    std::size_t skipping_ = 0;  // containers open inside a skipped value
    bool skipNext_ = false;     // the next value is a skipped member's
    std::size_t keyCost_ = 0;
    std::size_t cost_ = 0;
    std::string refusal_;
    JsonError::Kind refusalKind_ = JsonError::Kind::syntax;
};

}  // namespace

Json parse(std::string_view text, const Limits& limits, const KeyFilter& wanted) {
    Json root;
    BoundedBuilder builder(root, limits, wanted);
    try {
        if (Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false)) return root;
    } catch (const Json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep where and what.
        std::string what = e.what();
        if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string::npos)
            what = what.substr(close + 2);
        throw JsonError(JsonError::Kind::syntax, what);
    }
    throw JsonError(builder.refusalKind(), builder.refusal());
}

}  // namespace tavo::bounded_json
