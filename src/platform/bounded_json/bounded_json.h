// Reading JSON that anyone could have written, at a bounded cost. The library's own parser builds
// whatever the text holds: 3 bytes of "{}," become near 40 bytes of memory, so a document of a
// few hundred megabytes could take gigabytes, and a value nested a hundred thousand levels deep
// overflows the stack of any recursive walk over it later (writing it out, comparing, copying).
// Here the tree is built as the text is read and refused once it would be deeper or larger than
// its limits; values under keys the reader does not want are skipped without being built.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo::bounded_json {

// Text that is not JSON, or JSON beyond the limits. The message says which ("syntax error while
// parsing value - invalid literal; last read: 'x' at line 1, column 2", "nested deeper than 32
// levels", "its values would take more than 256 MiB of memory").
class JsonError : public std::runtime_error {
public:
    enum class Kind { syntax, tooDeep, tooLarge };
    JsonError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct Limits {
    // Containers inside one another, the outermost counting as 1. Every document of ours is a
    // few levels deep.
    std::size_t depth = 32;
    // What the built values may take, as the library lays them out on the heap (counted, not
    // measured, and on the high side). As much again as the largest file that is read.
    std::size_t memory = std::size_t{256} << 20;
};

// Whether the value of a member is wanted: the member's key and the depth of the object that
// holds it (1 for the outermost). An unwanted value is read past: not built, not counted.
using KeyFilter = std::function<bool(std::size_t depth, std::string_view key)>;

// One JSON value from the whole of `text` (strict JSON: no comments, nothing after the value).
// Throws JsonError.
nlohmann::json parse(std::string_view text, const Limits& limits = {}, const KeyFilter& wanted = {});

}  // namespace tavo::bounded_json
