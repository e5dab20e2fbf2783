#pragma once

#include <atomic>
#include <cstdint>

namespace karu {

/// Counts its scope while it lasts.
class CCounted {
 public:
  explicit CCounted(std::atomic<uint32_t>& count) : m_count(count) { ++m_count; }
  ~CCounted() { --m_count; }
  CCounted(const CCounted&) = delete;
  CCounted& operator=(const CCounted&) = delete;

 private:
  std::atomic<uint32_t>& m_count;
};

}  // namespace karu
