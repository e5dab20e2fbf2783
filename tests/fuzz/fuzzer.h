// What each fuzzer defines. Run one as `NAME_fuzzer -max_total_time=SECONDS CORPUS_FOLDER`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/bytes.h"

namespace karu::test {

/// Valid traffic to start from.
std::vector<Bytes> Seeds();

void Fuzz(ByteSpan input);

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "Does not hold: %s\n", what);
  std::abort();
}

}  // namespace karu::test
