#include "platform/threadlist.h"

#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/system.h"

namespace karu {
namespace {

struct Entry {
  CSystemThread thread;
  uintptr_t id = 0;  ///< 0 until the thread has begun.
  bool retired = false;
  Entry* next = nullptr;
};

constinit CLock g_collectLock;  // Taken first. Lets a collector wait for the one before it.
constinit CLock g_listLock;
constinit CCondition g_threadRetired;
constinit Entry* g_threads = nullptr;  // Owned. A bare list, because it must have no destructor.

/// Unlinks the first entry that matches.
template <class Predicate>
Entry* Unlink(Predicate matches) {
  const CScopedLock lock(g_listLock);
  for (Entry** link = &g_threads; *link != nullptr; link = &(*link)->next) {
    if (matches(**link)) return std::exchange(*link, (*link)->next);
  }
  return nullptr;
}

bool AnotherThreadWorks(uintptr_t self) {
  for (const Entry* entry = g_threads; entry != nullptr; entry = entry->next) {
    if (!entry->retired && entry->id != self) return true;
  }
  return false;
}

}  // namespace

bool StartThread(std::function<void()> body) {
  auto entry = std::make_unique<Entry>();
  const CScopedLock lock(g_listLock);
  const bool started = entry->thread.Start([self = entry.get(), body = std::move(body)] {
    {
      const CScopedLock entryLock(g_listLock);
      self->id = CurrentThreadId();
    }
    // Threads that ended by themselves have nobody who joins them.
    CollectRetiredThreads();
    body();
  });
  if (!started) return false;
  entry->next = g_threads;
  g_threads = entry.release();
  return true;
}

void RetireThisThread() {
  const uintptr_t self = CurrentThreadId();
  const CScopedLock lock(g_listLock);
  for (Entry* entry = g_threads; entry != nullptr; entry = entry->next) {
    if (entry->id == self) entry->retired = true;
  }
  g_threadRetired.NotifyAll();
}

void CollectRetiredThreads() {
  const CScopedLock lock(g_collectLock);
  while (const std::unique_ptr<Entry> entry{Unlink([](const Entry& e) { return e.retired; })}) {
    entry->thread.Join();
  }
}

void EndAllThreads(uint32_t timeoutMs) {
  const uintptr_t self = CurrentThreadId();
  const CDeadline deadline(timeoutMs);
  {
    const CScopedLock lock(g_listLock);
    while (AnotherThreadWorks(self) && !deadline.HasPassed()) {
      g_threadRetired.Wait(g_listLock, deadline.RemainingMs());
    }
  }
  CollectRetiredThreads();

  // Holding the locks keeps a thread from being ended inside them. Its entry is not freed, because
  // it may still be running.
  const CScopedLock collectLock(g_collectLock);
  const CScopedLock lock(g_listLock);
  for (Entry* entry = g_threads; entry != nullptr; entry = entry->next) {
    if (entry->id != self) entry->thread.Abandon();
  }
}

}  // namespace karu
