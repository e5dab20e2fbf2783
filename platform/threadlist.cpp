#include "platform/threadlist.h"

#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/system.h"

namespace karu {
namespace {

/// Runs out only when the starter, or an unload, holds the loader lock.
constexpr uint32_t kBeginTimeoutMs = 500;

struct Entry {
  CSystemThread thread;
  uintptr_t id = 0;  ///< 0 until the thread has begun.
  bool retired = false;
  Entry* next = nullptr;
};

constinit CLock g_collectLock;  // Taken first. Lets a collector wait for the one before it.
constinit CLock g_listLock;
constinit CCondition g_threadChanged;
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

/// Waits, with g_listLock held, until no entry matches.
template <class Predicate>
void WaitWhileAny(Predicate matches, uint32_t timeoutMs) {
  const auto anyMatches = [&] {
    const Entry* entry = g_threads;
    while (entry != nullptr && !matches(*entry)) entry = entry->next;
    return entry != nullptr;
  };
  for (const CDeadline deadline(timeoutMs); anyMatches() && !deadline.HasPassed();) {
    g_threadChanged.Wait(g_listLock, deadline.RemainingMs());
  }
}

}  // namespace

bool StartThread(std::function<void()> body) {
  auto entry = std::make_unique<Entry>();
  const CScopedLock lock(g_listLock);
  const bool started = entry->thread.Start([self = entry.get(), body = std::move(body)] {
    {
      const CScopedLock entryLock(g_listLock);
      self->id = CurrentThreadId();
      g_threadChanged.NotifyAll();
    }
    // Threads that ended by themselves have nobody who joins them.
    CollectRetiredThreads();
    body();
  });
  if (!started) return false;
  entry->next = g_threads;
  const Entry* added = g_threads = entry.release();
  // A thread that has not begun when an unload starts never can, and has to be killed.
  WaitWhileAny([added](const Entry& e) { return &e == added && e.id == 0; }, kBeginTimeoutMs);
  return true;
}

void RetireThisThread() {
  const uintptr_t self = CurrentThreadId();
  const CScopedLock lock(g_listLock);
  for (Entry* entry = g_threads; entry != nullptr; entry = entry->next) {
    if (entry->id == self) entry->retired = true;
  }
  g_threadChanged.NotifyAll();
}

void CollectRetiredThreads() {
  const CScopedLock lock(g_collectLock);
  while (const std::unique_ptr<Entry> entry{Unlink([](const Entry& e) { return e.retired; })}) {
    entry->thread.Join();
  }
}

void EndAllThreads(uint32_t timeoutMs) {
  const uintptr_t self = CurrentThreadId();
  {
    const CScopedLock lock(g_listLock);
    WaitWhileAny([self](const Entry& e) { return !e.retired && e.id != self; }, timeoutMs);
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
