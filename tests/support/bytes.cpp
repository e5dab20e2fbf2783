#include "tests/support/bytes.h"

#include <algorithm>

namespace karu::test {
namespace {

void RequireRoom(size_t available, size_t offset, size_t size) {
  if (offset > available || size > available - offset) {
    throw std::out_of_range(std::to_string(size) + " bytes at " + std::to_string(offset) +
                            " do not fit into " + std::to_string(available));
  }
}

}  // namespace

Bytes Hex(std::string_view text) {
  Bytes bytes;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      bytes.push_back(static_cast<uint8_t>(text[i]));
    } else if (text[i] != ' ') {
      const std::string pair(text.substr(i++, 2));
      size_t digits = 0;
      bytes.push_back(static_cast<uint8_t>(std::stoul(pair, &digits, 16)));
      if (digits != 2) throw std::invalid_argument("not a pair of hex digits: " + pair);
    }
  }
  return bytes;
}

std::string ToHex(ByteSpan bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte / 16];
    text += kDigits[byte % 16];
  }
  return text;
}

Bytes TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761U;
  for (uint8_t& byte : bytes) {
    state = state * 1664525U + 1013904223U;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes Slice(ByteSpan bytes, size_t offset, size_t size) {
  RequireRoom(bytes.size(), offset, size);
  const ByteSpan part = bytes.subspan(offset, size);
  return {part.begin(), part.end()};
}

uint32_t Get16(ByteSpan bytes, size_t offset) {
  RequireRoom(bytes.size(), offset, 2);
  return bytes[offset] | uint32_t{bytes[offset + 1]} << 8;
}

uint32_t Get32(ByteSpan bytes, size_t offset) {
  return Get16(bytes, offset) | Get16(bytes, offset + 2) << 16;
}

void Put(Bytes& bytes, size_t offset, ByteSpan part) {
  RequireRoom(bytes.size(), offset, part.size());
  std::ranges::copy(part, std::span(bytes).subspan(offset).begin());
}

void Put16(Bytes& bytes, size_t offset, size_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, size_t offset, size_t value) {
  Put16(bytes, offset, value);
  Put16(bytes, offset + 2, value >> 16);
}

}  // namespace karu::test
