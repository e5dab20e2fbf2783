#include <windows.h>

#include <new>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/win32/handle.h"

namespace karu {
namespace {

static_assert(kForever == INFINITE);

template <class T>
T* As(NativeSyncObject& object) {
  static_assert(sizeof(T) <= sizeof(object));
  return reinterpret_cast<T*>(&object);
}

}  // namespace

void CLock::Lock() { AcquireSRWLockExclusive(As<SRWLOCK>(m_native)); }

void CLock::Unlock() { ReleaseSRWLockExclusive(As<SRWLOCK>(m_native)); }

void CCondition::Wait(CLock& held, uint32_t timeoutMs) {
  SleepConditionVariableSRW(As<CONDITION_VARIABLE>(m_native), As<SRWLOCK>(held.m_native), timeoutMs,
                            0);
}

void CCondition::NotifyAll() { WakeAllConditionVariable(As<CONDITION_VARIABLE>(m_native)); }

CEvent::CEvent() : m_native(FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {
  if (m_native == 0) throw std::bad_alloc();
}

CEvent::~CEvent() { CloseHandle(ToHandle(m_native)); }

void CEvent::Set() {
  if (!m_set.exchange(true)) SetEvent(ToHandle(m_native));
}

void CEvent::Reset() {
  if (m_set.exchange(false)) ResetEvent(ToHandle(m_native));
}

bool CEvent::WaitUnless(const CEvent& stop, uint32_t timeoutMs) const {
  const HANDLE events[] = {ToHandle(m_native), ToHandle(stop.m_native)};
  WaitForMultipleObjects(&stop == this ? 1 : 2, events, FALSE, timeoutMs);
  return IsSet();
}

}  // namespace karu
