// A real device with one kind of session open and a command of every kind pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/scriptedplatform.h"
#include "tests/support/packets.h"

namespace karu::test {

enum SessionKind : uint8_t { kEventSession, kLiveSession, kSearchSession, kBackupSession };

/// The first bytes of a fuzzer's input. Every value is valid.
struct Scene {
  uint8_t session;
  uint8_t model;  ///< A row of the ModelTable.
  uint8_t zone;
  uint8_t cut;

  static Scene For(SessionKind session, uint16_t modelCode);

  /// Takes the scene off the front of the input.
  static Scene Take(ByteSpan& input);

  size_t Cut() const { return size_t{cut} * cut + 1; }
};

/// Plays a script, and gives a digest of every byte that the host was handed.
uint64_t Play(Scene scene, const Script& script);

Bytes AcceptedLogin();

}  // namespace karu::test
