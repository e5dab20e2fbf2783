// A platform layer with one thread and no waiting, on which the real sessions run repeatably and
// fast. Its sockets connect at once, take whatever is sent and receive a script.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/bytes.h"

namespace karu::test {

constexpr uint16_t kScriptedPort = 4520;

struct Script {
  ByteSpan control;  ///< What each connection to kScriptedPort receives before it is closed.
  ByteSpan media;    ///< The same for the port after it.
  size_t cut;        ///< The most that one receive brings.
};

/// Runs the tasks that have been started, and those that they start, each to its end.
void RunTasks(const Script& script);

bool IsAnyLockHeld();

}  // namespace karu::test
