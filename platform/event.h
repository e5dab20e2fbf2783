#pragma once

#include <atomic>
#include <cstdint>

namespace karu {

/// A manual-reset event. Any thread may use it, and a socket can wait for it along with its data.
class CEvent {
 public:
  /// Throws std::bad_alloc when the system has none left.
  CEvent();
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();

  /// The caller keeps this from racing with Set.
  void Reset();

  bool IsSet() const { return m_set; }

  /// True when the event is set, false after the time-out.
  bool Wait(uint32_t timeoutMs) const { return WaitUnless(*this, timeoutMs); }

  /// Like Wait, but also gives up when `stop` is set.
  bool WaitUnless(const CEvent& stop, uint32_t timeoutMs) const;

  /// For the platform layer only.
  intptr_t Native() const { return m_native; }

 private:
  intptr_t m_native;
  std::atomic<bool> m_set = false;  ///< Spares IsSet a system call.
};

}  // namespace karu
