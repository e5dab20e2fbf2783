#pragma once

#include <cstdint>
#include <cstring>

#include "karu/codes.h"

namespace karu {

/// One call from the host.
struct Command {
  qav_cmd_t code;
  void* param;  ///< The host's own block, which need not be aligned.
  uint32_t reqID = 0;

  template <class T>
  T Block() const {
    T block;
    std::memcpy(&block, param, sizeof(block));
    return block;
  }
};

}  // namespace karu
