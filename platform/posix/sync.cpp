#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>
#include <new>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/lock.h"
#include "platform/posix/poll.h"

namespace karu {
namespace {

template <class T>
T* As(NativeSyncObject& object) {
  static_assert(sizeof(T) <= sizeof(object));
  return reinterpret_cast<T*>(&object);
}

}  // namespace

void CLock::Lock() { pthread_mutex_lock(As<pthread_mutex_t>(m_native)); }

void CLock::Unlock() { pthread_mutex_unlock(As<pthread_mutex_t>(m_native)); }

void CCondition::Wait(CLock& held, uint32_t timeoutMs) {
  constexpr long kNsPerSecond = 1'000'000'000;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long nanoseconds = until.tv_nsec + long{timeoutMs} * 1'000'000;
  until = {.tv_sec = until.tv_sec + nanoseconds / kNsPerSecond,
           .tv_nsec = nanoseconds % kNsPerSecond};
  pthread_cond_clockwait(As<pthread_cond_t>(m_native), As<pthread_mutex_t>(held.m_native),
                         CLOCK_MONOTONIC, &until);
}

void CCondition::NotifyAll() { pthread_cond_broadcast(As<pthread_cond_t>(m_native)); }

CEvent::CEvent() : m_native(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_native < 0) throw std::bad_alloc();
}

CEvent::~CEvent() { close(static_cast<int>(m_native)); }

void CEvent::Set() {
  if (!m_set.exchange(true)) eventfd_write(static_cast<int>(m_native), 1);
}

void CEvent::Reset() {
  eventfd_t count = 0;
  if (m_set.exchange(false)) eventfd_read(static_cast<int>(m_native), &count);
}

bool CEvent::WaitUnless(const CEvent& stop, uint32_t timeoutMs) const {
  const CDeadline deadline(timeoutMs);
  while (!IsSet() && !stop.IsSet() && !deadline.HasPassed()) {
    Poll(m_native, POLLIN, deadline.RemainingMs(), stop);
  }
  return IsSet();
}

}  // namespace karu
