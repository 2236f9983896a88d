// Hash combining for the document records that serve as keys of maps and members of sets.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavo::hashing {

inline void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Equal values must hash alike: 0.0 and -0.0 compare equal, so both hash as 0.0.
inline std::size_t of(double v) { return std::hash<double>{}(v == 0.0 ? 0.0 : v); }

template <class T>
std::size_t of(const T& v) {
    return std::hash<T>{}(v);
}

template <class T>
std::size_t of(const std::optional<T>& v) {
    return v ? of(*v) * 31 + 1 : 0;
}

template <class T>
std::size_t of(const std::vector<T>& list) {
    std::size_t seed = list.size();
    for (const auto& entry : list) combine(seed, of(entry));
    return seed;
}

template <class... T>
std::size_t all(const T&... fields) {
    std::size_t seed = 0;
    (combine(seed, of(fields)), ...);
    return seed;
}

}  // namespace tavo::hashing
