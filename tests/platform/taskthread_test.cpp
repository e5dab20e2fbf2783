/*
 * Checks that a CTaskThread runs its tasks one after another, that a new Start stops the task
 * before it, and that Join works from outside as well as from within tasks. Latches hold a task at
 * a known point, so that the order of events does not depend on timing. Where the thread object
 * may be gone or a Join may be let through, the tests wait for the CActivity that the thread was
 * given, which lasts until its tasks have left.
 */
#include "platform/taskthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/threadlist.h"
#include "tests/support/process.h"

namespace karu {
namespace {

using Stop = CTaskThread::StopSignal;

class TaskThread : public testing::Test {
 protected:
  // In the library, the next join or the unload does this for a task that has ended by itself.
  void TearDown() override { CollectRetiredThreads(); }
};

TEST_F(TaskThread, JoinReturnsWhenTheStoppedTaskAndItsCapturesAreGone) {
  CTaskThread thread;
  auto capture = std::make_shared<int>();
  const std::weak_ptr<int> watch = capture;
  // The only strong reference moves into the task, so the weak one expires when the task object
  // itself is destroyed, not merely when its body returns.
  ASSERT_TRUE(thread.Start([capture = std::move(capture)](const Stop& stop) {
    stop->Wait(kForever);
    // Gives a Join that returns too early the time to be noticed.
    SleepMs(100);
  }));

  // The task waits for a stop that has not come, so a Join that waited for it here would hang.
  thread.Join();
  EXPECT_FALSE(watch.expired()) << "a task that has not been stopped is not waited for";
  thread.Stop();
  thread.Join();
  EXPECT_TRUE(watch.expired());
}

TEST_F(TaskThread, ANewTaskWaitsForTheOneBeforeAndReplacesOneThatHasNotBegun) {
  CTaskThread thread;
  std::string order;  // Unguarded on purpose: tasks must not overlap.
  test::CLatch allStarted(1);
  test::CLatch done(1);
  ASSERT_TRUE(thread.Start([&](const Stop& stop) {
    // Keeps the first task running until the other two have been started. The second is then still
    // waiting when the third replaces it, so it leaves no trace in the order.
    allStarted.Wait();
    order += stop->IsSet() ? "stopped " : "running ";
  }));
  ASSERT_TRUE(thread.Start([&](const Stop&) { order += "skipped "; }));
  ASSERT_TRUE(thread.Start([&](const Stop& stop) {
    order += stop->IsSet() ? "stopped" : "running";
    done.CountDown();
  }));
  allStarted.CountDown();
  // The third task has to be done before the Stop, which could otherwise reach it first and change
  // its entry to stopped.
  done.Wait();
  thread.Stop();
  thread.Join();
  EXPECT_EQ(order, "stopped running");
}

TEST_F(TaskThread, ATaskMayJoinRestartAndDestroyItsOwnThread) {
  const CActivity group;
  auto thread = std::make_unique<CTaskThread>(group);
  test::CLatch started(1);
  bool finished = false;
  EXPECT_TRUE(thread->Start([&](const Stop&) {
    // Holds the task back until the outer Start has returned, since the task goes on to use and
    // destroy the same object.
    started.Wait();
    thread->Stop();
    thread->Join();
    EXPECT_TRUE(thread->Start([&](const Stop& stop) {
      // Destroys the thread object from inside its own task. What the task uses afterwards belongs
      // to the test, which stays until the group is empty.
      thread.reset();
      group.WaitForOthers();
      // True only if the destruction of the thread has set this task's stop signal.
      finished = stop->IsSet();
    }));
  }));
  started.CountDown();
  group.WaitForOthers();
  EXPECT_TRUE(finished);
}

TEST_F(TaskThread, TwoTasksMayJoinEachOther) {
  const CActivity group;
  CTaskThread first(group);
  CTaskThread second(group);
  test::CLatch bothRun(2);
  const auto join = [&](CTaskThread& other) {
    return [&](const Stop&) {
      // Both tasks are running before either joins, so that each Join meets a task that is itself
      // waiting.
      bothRun.ArriveAndWait();
      other.Stop();
      other.Join();
    };
  };
  ASSERT_TRUE(first.Start(join(second)));
  ASSERT_TRUE(second.Start(join(first)));
  group.WaitForOthers();
}

TEST_F(TaskThread, AnExceptionEndsOnlyItsTask) {
  const test::CLogCapture log;
  const CActivity group;
  CTaskThread thread(group);
  ASSERT_TRUE(thread.Start([](const Stop&) { throw std::runtime_error("from a task"); }));
  bool ran = false;
  ASSERT_TRUE(thread.Start([&](const Stop&) { ran = true; }));
  group.WaitForOthers();
  // Shows that the thread still takes and runs a task after the one that threw.
  EXPECT_TRUE(ran);
  EXPECT_TRUE(log.Contains("[KARU Error]"));
}

TEST_F(TaskThread, StartsAndStopsFromSeveralThreadsNeverLetTasksOverlap) {
  const CActivity group;
  CTaskThread thread(group);
  std::atomic<int> running = 0;
  const auto hammer = [&] {
    for (int round = 0; round < 100; ++round) {
      EXPECT_TRUE(thread.Start([&](const Stop& stop) {
        EXPECT_EQ(++running, 1);
        // The task ends only when it is stopped, by the Stop of its own round or by a Start or
        // Stop from another thread.
        stop->Wait(kForever);
        --running;
      }));
      thread.Stop();
      // Every other round goes on without a Join, so that its next Start may find the old task
      // still running.
      if (round % 2 == 0) thread.Join();
    }
  };
  {
    // The threads are joined at the end of this block, so no further task can be started once the
    // wait for the group begins.
    const std::jthread threads[] = {std::jthread(hammer), std::jthread(hammer),
                                    std::jthread(hammer)};
  }
  group.WaitForOthers();
  EXPECT_EQ(running, 0);
}

}  // namespace
}  // namespace karu
