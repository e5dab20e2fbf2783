#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system.h"

namespace karu {

void Log(const char* format, ...) {
  char line[1024] = {};
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  WriteToDebugger(line);
}

}  // namespace karu
