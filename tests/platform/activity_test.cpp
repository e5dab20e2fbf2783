/*
 * Checks how long WaitForOthers blocks: while other threads are inside the same activity, but not
 * for the caller's own scopes, not for scopes that keep arriving later, and not forever when
 * threads wait in a circle. WaitAside runs the wait on a second thread, and StillWaits takes 200
 * ms without a return as a sign that it blocks.
 */
#include "platform/activity.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace karu {
namespace {

using namespace std::chrono_literals;

// Long enough for a wait that wrongly returns to have done so, as a rule.
constexpr auto kMoment = 200ms;

// The activity is passed by value, so this relies on a copy standing for the same activity. The
// future of std::async blocks in its destructor until the wait is over; a test that kept its
// scopes would hang there.
std::future<void> WaitAside(CActivity activity) {
  return std::async(std::launch::async, [activity] { activity.WaitForOthers(); });
}

bool StillWaits(const std::future<void>& wait) {
  return wait.wait_for(kMoment) == std::future_status::timeout;
}

TEST(Activity, AWaitLastsUntilTheOtherThreadsOfItsOwnActivityHaveLeft) {
  const CActivity activity;
  const CActivity::CScope unrelated{CActivity{}};
  std::optional<CActivity::CScope> first(activity);
  std::optional<CActivity::CScope> second(activity);
  // Both scopes belong to this thread, so the wait returns at once.
  activity.WaitForOthers();

  const std::future<void> wait = WaitAside(activity);
  EXPECT_TRUE(StillWaits(wait));
  first.reset();
  EXPECT_TRUE(StillWaits(wait));
  second.reset();
  wait.wait();
}

TEST(Activity, ScopesThatOverlapWithoutEndDoNotStarveAWait) {
  const CActivity activity;
  std::array<std::optional<CActivity::CScope>, 2> scopes;
  scopes[0].emplace(activity);
  const std::future<void> wait = WaitAside(activity);
  // Each turn enters a new scope before it leaves the old one, so the activity is never empty. The
  // wait can end only if it disregards scopes that were entered after it began. The limit of 2000
  // turns at 10 ms gives it about 20 seconds.
  for (size_t turn = 1; wait.wait_for(10ms) == std::future_status::timeout && turn < 2000; ++turn) {
    scopes[turn % 2].emplace(activity);
    scopes[1 - turn % 2].reset();
  }
  EXPECT_FALSE(StillWaits(wait));
  // If the wait is still blocked, this lets it go. The future is destroyed before the scopes and
  // would otherwise hang the test instead of failing it.
  for (auto& scope : scopes) scope.reset();
}

TEST(Activity, ACircleOfWaitsIsBrokenInExactlyOnePlace) {
  for (const size_t size : {2U, 3U, 5U}) {
    const std::vector<CActivity> activities(size);
    std::vector<std::atomic<bool>> left(size);
    std::atomic<int> passedOver = 0;
    test::CLatch allInside(size);
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < size; ++i) {
      threads.emplace_back([&, i, next = (i + 1) % size] {
        const CActivity::CScope scope(activities[i]);
        // No thread waits before all are inside, as a neighbour that had not entered yet would not
        // be waited for and the circle would not close.
        allInside.ArriveAndWait();
        activities[next].WaitForOthers();
        // A neighbour sets its flag before its scope ends, so a wait that ran its full course
        // finds the flag set. Only a wait that was let through early counts.
        if (!left[next]) ++passedOver;
        left[i] = true;
      });
    }
    // Joins the threads, so that the count is final when it is read.
    threads.clear();
    EXPECT_EQ(passedOver, 1) << size << " threads";
  }
}

TEST(Activity, AThreadThatWaitsForAThirdOneIsStillWaitedFor) {
  const CActivity inner;
  const CActivity outer;
  std::optional<CActivity::CScope> holdUp(inner);
  test::CLatch inside(1);
  const std::jthread middle([&] {
    const CActivity::CScope scope(outer);
    inside.CountDown();
    inner.WaitForOthers();
  });
  inside.Wait();

  // The wait depends on the middle thread, which depends on this one. That is a chain and not a
  // circle, so nothing may be let through until holdUp is gone.
  const std::future<void> wait = WaitAside(outer);
  EXPECT_TRUE(StillWaits(wait));
  holdUp.reset();
}

}  // namespace
}  // namespace karu
