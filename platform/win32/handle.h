// The portable headers keep a system handle as an integer.
#pragma once

#include <windows.h>

#include <cstdint>

namespace karu {

inline HANDLE ToHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

}  // namespace karu
