#pragma once

namespace karu {

/// Writes one text to the debugger output. The format carries its own line end.
[[gnu::format(printf, 1, 2)]] void Log(const char* format, ...);

}  // namespace karu
