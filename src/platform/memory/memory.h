// How much memory a long piece of work may still take, asked before the work starts so that a
// job far too large for the machine is refused with its reason instead of failing midway.
#pragma once

#include <cstdint>
#include <optional>

namespace tavo::memory {

// Bytes the system can give this process now: the memory it reports as available and the free
// swap, held to the process's control-group limit and address-space limit when those are lower. Absent when the
// system does not say.
std::optional<std::uint64_t> available();

}  // namespace tavo::memory
