// Locks and conditions need no set-up or clean-up, so a global one is usable from the first
// instruction of a load to the last of an unload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karu {

/// Room for the system's own object, whose initial state is all zeros on both systems.
struct alignas(8) NativeSyncObject {
  std::byte bytes[12 * sizeof(int)]{};
};

/// Not re-entrant. It need not be: no lock is ever held during a call into the host.
class CLock {
 public:
  constexpr CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class CCondition;
  NativeSyncObject m_native;
};

class CScopedLock {
 public:
  explicit CScopedLock(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CScopedLock() { m_lock.Unlock(); }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

 private:
  CLock& m_lock;
};

class CCondition {
 public:
  constexpr CCondition() = default;
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  /// Leaves `held` while it waits. May return early.
  void Wait(CLock& held, uint32_t timeoutMs);
  void NotifyAll();

 private:
  NativeSyncObject m_native;
};

/// A value with the lock that guards it.
template <class T>
class CGuarded {
 public:
  T Get() const {
    const CScopedLock lock(m_lock);
    return m_value;
  }

  void Set(const T& value) {
    const CScopedLock lock(m_lock);
    m_value = value;
  }

  /// Calls `function` with the value, under the lock.
  template <class Function>
  auto With(Function function) {
    const CScopedLock lock(m_lock);
    return function(m_value);
  }

 private:
  mutable CLock m_lock;
  T m_value{};
};

}  // namespace karu
