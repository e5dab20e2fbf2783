#pragma once

#include <cstdint>

namespace karu {

/// Something that threads take part in and that another thread can wait to be over: a task, the
/// delivery of a record, the work done for one device.
///
/// Every wait for another thread goes through here, so that none can deadlock. A host may close
/// anything from inside any sink call: its own stream, or that of a second thread which is closing
/// the first one's. A wait therefore passes over the waiting thread itself and over every thread
/// that is, directly or not, waiting for it. Such a thread stands still inside a sink call or a
/// close, and looks at its stop signal before it does anything more.
///
/// A CActivity is only a name; copies name the same activity.
class CActivity {
 public:
  /// One thread's part in an activity, from construction to destruction.
  class CScope {
   public:
    struct ForNewThread {};

    explicit CScope(CActivity activity);

    /// Holds the place of a thread that has yet to start, and will call Adopt.
    CScope(CActivity activity, ForNewThread);

    ~CScope();
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;

    void Adopt();

   private:
    friend class CWaitGraph;
    CScope(CActivity activity, uintptr_t thread);

    uint64_t m_activity;
    uintptr_t m_thread;
    uint64_t m_serial = 0;
    CScope* m_previous = nullptr;
    CScope* m_next = nullptr;
  };

  CActivity();

  /// Waits until the scopes that exist now have ended, but for those passed over as said above.
  void WaitForOthers() const;

  /// From now on no wait waits. For the unload, when a thread may be unable to go on.
  static void AbandonWaits();

 private:
  uint64_t m_id;
};

}  // namespace karu
