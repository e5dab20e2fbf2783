// What the library does when it is loaded and unloaded. The system's entry in module.cpp calls
// these; the layer that owns the exports defines them.
#pragma once

#include <cstdint>

namespace karu {

/// How long the end of the library waits for a thread where that thread may be unable to go on.
constexpr uint32_t kDetachTimeoutMs = 2000;

void OnProcessAttach() noexcept;

/// Runs under the system's loader lock.
void OnProcessDetach(uint32_t timeoutMs) noexcept;

}  // namespace karu
