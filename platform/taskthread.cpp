#include "platform/taskthread.h"

#include <new>
#include <optional>
#include <utility>

#include "platform/lock.h"
#include "platform/log.h"
#include "platform/threadlist.h"

namespace karu {

/// Shared with the thread, which may outlive the CTaskThread.
struct CTaskThread::State {
  struct Job {
    explicit Job(Task function) : task(std::move(function)) {}

    Task task;  ///< The thread's alone, once the job is the present one.
    std::shared_ptr<CEvent> stop = std::make_shared<CEvent>();
    CActivity activity;
    CActivity::CScope scope{activity, CActivity::CScope::ForNewThread{}};
  };

  explicit State(CActivity threads) : group(threads) {}

  void RunJobs() {
    for (Job* job = FirstJob(); job != nullptr; job = NextJob()) {
      job->scope.Adopt();
      try {
        job->task(job->stop);
      } catch (...) {
        Log("[KARU Error] A thread ended with an exception!\n");
      }
      // Whoever joins this job may rely on its captures being gone.
      job->task = nullptr;
    }
  }

  Job* FirstJob() {
    const CScopedLock guard(lock);
    inGroup->Adopt();
    return present.get();
  }

  Job* NextJob() {
    const CScopedLock guard(lock);
    // Before the scopes end, so that whoever they held up can collect this thread.
    if (!next) RetireThisThread();
    present = std::move(next);
    if (!present) inGroup.reset();
    return present.get();
  }

  const CActivity group;
  CLock lock;  // Guards the three below.
  std::optional<CActivity::CScope> inGroup;
  std::unique_ptr<Job> present;  ///< Null exactly when there is no thread.
  std::unique_ptr<Job> next;
};

CTaskThread::CTaskThread(CActivity group) : m_state(std::make_shared<State>(group)) {}

CTaskThread::~CTaskThread() { Stop(); }

bool CTaskThread::Start(Task task) {
  State& state = *m_state;
  try {
    auto job = std::make_unique<State::Job>(std::move(task));
    const CScopedLock lock(state.lock);
    if (state.present) {
      // Both under the lock, so that the thread stays for the new task.
      state.present->stop->Set();
      state.next.swap(job);
      return true;
    }
    if (!StartThread([shared = m_state] { shared->RunJobs(); })) return false;
    state.present = std::move(job);
    state.inGroup.emplace(state.group, CActivity::CScope::ForNewThread{});
    return true;
  } catch (const std::bad_alloc&) {
    Stop();
    return false;
  }
}

void CTaskThread::Stop() {
  std::unique_ptr<State::Job> unstarted;  // Its captures are destroyed outside the lock.
  const CScopedLock lock(m_state->lock);
  unstarted = std::move(m_state->next);
  if (m_state->present) m_state->present->stop->Set();
}

void CTaskThread::Join() {
  std::optional<CActivity> stopped;
  {
    const CScopedLock lock(m_state->lock);
    const State::Job* job = m_state->present.get();
    if (job != nullptr && job->stop->IsSet()) stopped = job->activity;
  }
  if (stopped) stopped->WaitForOthers();
  CollectRetiredThreads();
}

}  // namespace karu
