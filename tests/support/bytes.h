// Writing expected and simulated bytes down. Deliberately shares nothing with the library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace karu::test {

using Bytes = std::vector<uint8_t>;
using ByteSpan = std::span<const uint8_t>;

/// Pairs of hex digits, with text between single quotes: Hex("'KXMT' 00 20 0C00").
Bytes Hex(std::string_view text);

/// "4B 58 ...", for messages.
std::string ToHex(ByteSpan bytes);

Bytes TextBytes(std::string_view text);

/// Bytes that differ from seed to seed and have no short period, so that a misplaced piece shows.
Bytes Pattern(size_t size, uint32_t seed = 0);

template <typename... Parts>
Bytes Join(const Parts&... parts) {
  Bytes all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

/// These throw std::out_of_range instead of leaving the bytes. Numbers are little-endian.
Bytes Slice(ByteSpan bytes, size_t offset, size_t size);
uint32_t Get16(ByteSpan bytes, size_t offset);
uint32_t Get32(ByteSpan bytes, size_t offset);
void Put(Bytes& bytes, size_t offset, ByteSpan part);
void Put16(Bytes& bytes, size_t offset, size_t value);
void Put32(Bytes& bytes, size_t offset, size_t value);

/// The memory of a record, padding included.
template <typename T>
Bytes BytesOf(const T& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return Bytes(first, first + sizeof record);
}

/// Fills a text field, without a terminator when the text leaves no room for one.
template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  text.copy(field, N);
}

}  // namespace karu::test
