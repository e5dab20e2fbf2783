// No exception may reach the host, which is built by another compiler.
#pragma once

#include <cstdint>

#include "karu/codes.h"
#include "platform/log.h"

namespace karu {

template <class Function>
void WithoutExceptions(Function function) noexcept {
  try {
    function();
  } catch (...) {
    Log("[KARU Error] A call ended with an exception!\n");
  }
}

/// The function's CommandStatus, or QAV_ERR_FAIL after an exception.
template <class Function>
int32_t StatusWithoutExceptions(Function function) noexcept {
  CommandStatus status = QAV_ERR_FAIL;
  WithoutExceptions([&] { status = function(); });
  return static_cast<int32_t>(status);
}

}  // namespace karu
