// The promo film's error: one message, shown to the user as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo::Promo {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

}  // namespace tavo::Promo
