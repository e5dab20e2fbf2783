// The only way that bytes from a peer are read and bytes for a peer are written. All integers on
// the wire are little-endian.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace karu {

using ByteSpan = std::span<const uint8_t>;
using Bytes = std::vector<uint8_t>;

/// Where a value stands in a format, and how wide it is. T is an integer or an array of bytes.
template <class T>
struct Field {
  size_t offset;

  constexpr size_t End() const { return offset + sizeof(T); }

  /// The same field in the element `index` of an array that starts here.
  constexpr Field Nth(size_t index, size_t stride = sizeof(T)) const {
    return {offset + index * stride};
  }
};

/// Reads fields from received bytes. Whatever lies beyond them reads as zero.
class ByteReader {
 public:
  constexpr explicit ByteReader(ByteSpan bytes) : m_bytes(bytes) {}

  template <class T>
  constexpr bool Has(Field<T> field) const {
    return field.End() <= m_bytes.size();
  }

  template <class T>
  constexpr T operator[](Field<T> field) const {
    if constexpr (std::is_integral_v<T>) {
      uint32_t value = 0;
      static_assert(sizeof(T) <= sizeof(value));
      for (size_t i = 0; i < sizeof(T); ++i) value |= uint32_t{At(field.offset + i)} << (8 * i);
      return static_cast<T>(value);
    } else {
      T value{};
      for (size_t i = 0; i < value.size(); ++i) {
        value[i] = static_cast<typename T::value_type>(At(field.offset + i));
      }
      return value;
    }
  }

 private:
  constexpr uint8_t At(size_t offset) const {
    return offset < m_bytes.size() ? m_bytes[offset] : uint8_t{0};
  }

  ByteSpan m_bytes;
};

/// Writes fields into a message of a fixed size. Whatever would lie beyond it is left out.
class ByteWriter {
 public:
  constexpr explicit ByteWriter(std::span<uint8_t> bytes) : m_bytes(bytes) {}

  /// An integer is cut to the width of the field.
  template <class T, class Value>
  constexpr ByteWriter& Set(Field<T> field, const Value& value) {
    for (size_t i = 0; i < sizeof(T) && field.offset + i < m_bytes.size(); ++i) {
      if constexpr (std::is_integral_v<T>) {
        m_bytes[field.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
      } else {
        static_assert(sizeof(Value) == sizeof(T));
        m_bytes[field.offset + i] = static_cast<uint8_t>(value[i]);
      }
    }
    return *this;
  }

 private:
  std::span<uint8_t> m_bytes;
};

/// `count` bits of `value`, from bit `first` up.
constexpr uint8_t Bits(uint8_t value, unsigned first, unsigned count) {
  return static_cast<uint8_t>((unsigned{value} >> first) & ((1U << count) - 1));
}

using MacAddress = std::array<uint8_t, 6>;

/// In network order.
using Ipv4Address = std::array<uint8_t, 4>;

}  // namespace karu
