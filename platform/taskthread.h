#pragma once

#include <functional>
#include <memory>

#include "platform/activity.h"
#include "platform/event.h"

namespace karu {

/// The one way in which the library runs something on a thread of its own.
///
/// A task runs until it returns; to stop it is to set its event, which ends its waits. Tasks of one
/// CTaskThread never overlap: a new one starts when the one before has returned, so what only the
/// tasks touch needs no lock. There is a system thread only while there is a task.
///
/// Any thread may call anything here, the task's own included. Start and Stop wait for no task and
/// may be called under a lock; Join may not. A task keeps alive whatever it uses by capturing it.
class CTaskThread {
 public:
  /// The event is shared, so that a task may hand it to an object that other threads use.
  using StopSignal = std::shared_ptr<const CEvent>;
  using Task = std::function<void(const StopSignal& stop)>;

  /// The thread takes part in `group` for as long as it runs.
  explicit CTaskThread(CActivity group = {});
  ~CTaskThread();
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;

  /// Stops the present task and runs `task` after it. False when no thread could be started.
  [[nodiscard]] bool Start(Task task);

  void Stop();

  /// Waits until the present task has returned, if it has been stopped. As every CActivity, it does
  /// not wait where that would deadlock.
  void Join();

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace karu
