// Text in the fixed-size fields of host records and packets, where a terminator is never certain.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string_view>

namespace karu {

/// The text up to the first zero, or the whole field.
constexpr std::string_view TextOf(std::span<const char> field) {
  return {field.begin(), std::ranges::find(field, '\0')};
}

/// Fills the field with as much of the text as fits, and zeros behind it. A text that fills the
/// field has no terminator.
constexpr void FillField(std::span<char> field, std::string_view text) {
  const auto rest = std::ranges::copy(text.substr(0, field.size()), field.begin()).out;
  std::fill(rest, field.end(), '\0');
}

/// Like FillField, but always leaves room for a terminator.
constexpr void SetText(std::span<char> field, std::string_view text) {
  FillField(field, text.substr(0, field.size() - 1));
}

/// Like SetText, with a printf format.
[[gnu::format(printf, 2, 3)]] inline void FormatText(std::span<char> field, const char* format,
                                                     ...) {
  std::ranges::fill(field, '\0');
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(field.data(), field.size(), format, arguments);
  va_end(arguments);
}

}  // namespace karu
