// The host is built separately, so the compiler proves each record's 32-bit layout.
#pragma once

#include <stddef.h>

#define KARU_SIZE(record, size) \
  static_assert(sizeof(void*) != 4 || sizeof(record) == (size), "size of " #record)

#define KARU_OFFSET(record, field, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(record, field) == (offset), #record "::" #field)
