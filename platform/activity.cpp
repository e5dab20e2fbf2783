#include "platform/activity.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/system.h"

namespace karu {

/// Which thread takes part in what, and which waits for what. Every node lives with the thread or
/// task that it stands for, so nothing here allocates or can fail.
class CWaitGraph {
 public:
  using CScope = CActivity::CScope;

  void Enter(CScope& scope) {
    const CScopedLock lock(m_lock);
    scope.m_serial = ++m_lastSerial;
    scope.m_next = m_scopes;
    if (m_scopes != nullptr) m_scopes->m_previous = &scope;
    m_scopes = &scope;
  }

  void Leave(CScope& scope) {
    const CScopedLock lock(m_lock);
    (scope.m_previous != nullptr ? scope.m_previous->m_next : m_scopes) = scope.m_next;
    if (scope.m_next != nullptr) scope.m_next->m_previous = scope.m_previous;
    if (IsAwaited(scope)) m_changed.NotifyAll();
  }

  void Adopt(CScope& scope) {
    const CScopedLock lock(m_lock);
    scope.m_thread = CurrentThreadId();
  }

  void WaitForOthers(uint64_t activity) {
    const CScopedLock lock(m_lock);
    Wait wait{.thread = CurrentThreadId(),
              .activity = activity,
              .lastSerial = m_lastSerial,
              .next = m_waits};
    m_waits = &wait;
    // A circle of waits is closed by its newest wait, which sees that here and passes over it.
    while (!m_abandoned && IsHeldUp(wait)) m_changed.Wait(m_lock, kForever);

    for (Wait** link = &m_waits; *link != nullptr; link = &(*link)->next) {
      if (*link != &wait) continue;
      *link = wait.next;
      break;
    }
  }

  void AbandonWaits() {
    const CScopedLock lock(m_lock);
    m_abandoned = true;
    m_changed.NotifyAll();
  }

 private:
  struct Wait {
    uintptr_t thread;
    uint64_t activity;
    uint64_t lastSerial;  ///< Later scopes are not waited for, or a busy stream could starve it.
    bool behind = false;  ///< Scratch for MarkWaitsBehind.
    Wait* next;

    bool Covers(const CScope& scope) const {
      return scope.m_activity == activity && scope.m_serial <= lastSerial;
    }
  };

  bool IsAwaited(const CScope& scope) const {
    for (const Wait* wait = m_waits; wait != nullptr; wait = wait->next) {
      if (wait->Covers(scope)) return true;
    }
    return false;
  }

  bool IsHeldUp(const Wait& wait) {
    MarkWaitsBehind(wait);
    return HasScope(wait, false);
  }

  /// Marks `first` and every wait that cannot end before its thread goes on.
  void MarkWaitsBehind(const Wait& first) {
    for (Wait* wait = m_waits; wait != nullptr; wait = wait->next) wait->behind = wait == &first;
    for (bool grown = true; grown;) {
      grown = false;
      for (Wait* wait = m_waits; wait != nullptr; wait = wait->next) {
        if (!wait->behind && HasScope(*wait, true)) wait->behind = grown = true;
      }
    }
  }

  /// Whether `wait` covers a scope whose thread is, or is not, in a marked wait.
  bool HasScope(const Wait& wait, bool marked) const {
    for (const CScope* scope = m_scopes; scope != nullptr; scope = scope->m_next) {
      if (wait.Covers(*scope) && IsMarked(scope->m_thread) == marked) return true;
    }
    return false;
  }

  bool IsMarked(uintptr_t thread) const {
    for (const Wait* wait = m_waits; wait != nullptr; wait = wait->next) {
      if (wait->thread == thread) return wait->behind;
    }
    return false;
  }

  CLock m_lock;  // Guards everything here and in the scopes. No other lock is taken under it.
  CCondition m_changed;
  CScope* m_scopes = nullptr;
  Wait* m_waits = nullptr;
  uint64_t m_lastSerial = 0;
  bool m_abandoned = false;
};

namespace {

constinit CWaitGraph g_graph;
constinit std::atomic<uint64_t> g_lastActivity = 0;

constexpr uintptr_t kNoThread = 0;

}  // namespace

CActivity::CScope::CScope(CActivity activity) : CScope(activity, CurrentThreadId()) {}

CActivity::CScope::CScope(CActivity activity, ForNewThread) : CScope(activity, kNoThread) {}

CActivity::CScope::CScope(CActivity activity, uintptr_t thread)
    : m_activity(activity.m_id), m_thread(thread) {
  g_graph.Enter(*this);
}

CActivity::CScope::~CScope() { g_graph.Leave(*this); }

void CActivity::CScope::Adopt() { g_graph.Adopt(*this); }

CActivity::CActivity() : m_id(++g_lastActivity) {}

void CActivity::WaitForOthers() const { g_graph.WaitForOthers(m_id); }

void CActivity::AbandonWaits() { g_graph.AbandonWaits(); }

}  // namespace karu
