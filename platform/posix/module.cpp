#include "platform/module.h"

#include "platform/clock.h"

namespace karu {
namespace {

bool g_detached = false;

void Detach(uint32_t timeoutMs) {
  if (g_detached) return;
  g_detached = true;
  OnProcessDetach(timeoutMs);
}

/// Its destructor comes first when the process exits, where a thread may be left behind.
struct Module {
  Module() noexcept { OnProcessAttach(); }
  ~Module() { Detach(kDetachTimeoutMs); }
} g_module;

/// Comes first when the library is unloaded, where none may.
[[gnu::destructor]] void OnUnload() { Detach(kForever); }

}  // namespace
}  // namespace karu
