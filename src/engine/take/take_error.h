// The take analysis's own error: one human-readable message.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo {

class TakeError : public std::runtime_error {
public:
    explicit TakeError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

}  // namespace tavo
