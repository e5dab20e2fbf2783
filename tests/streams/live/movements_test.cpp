#include "streams/live/movements.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace karu {
namespace {

struct Script {
  /// `qN` starts query N for a move and `sN` start N of any other kind; `+N` and `-N` return the
  /// send of start N, which went out or failed; `P` is a position read.
  const char* steps;
  /// How many end events each step's thread is to raise.
  const char* ends;
};

std::string EndsOf(const char* steps) {
  CMovements movements;
  std::map<char, uint64_t> starts;
  std::istringstream in(steps);
  std::string out;
  for (std::string step; in >> step;) {
    uint32_t ends = 0;
    switch (step[0]) {
      case 'q':
      case 's': starts[step[1]] = movements.Start(step[0] == 'q'); break;
      case '+':
      case '-': ends = movements.EndStart(starts.at(step[1]), step[0] == '+'); break;
      case 'P': ends = movements.OnPosition(); break;
      default: ADD_FAILURE() << "no such step: " << step;
    }
    out += (out.empty() ? "" : " ") + std::to_string(ends);
  }
  return out;
}

TEST(MovementsTest, APositionEndsAMovementUnlessItAnswersAQueryThatWentOut) {
  const Script scripts[] = {
      {"P", "1"},
      {"q1 +1 P P", "0 0 0 1"},
      // Before the send returns, as when the device answers at once.
      {"q1 P +1 P", "0 0 0 1"},
      {"q1 -1 P", "0 0 1"},
      // Its thread learns that the query did not go out, so it raises the end.
      {"q1 P -1", "0 0 1"},
      {"q1 P P -1", "0 0 0 2"},
      {"q1 P P +1", "0 0 0 1"},
      // A failed query leaves the flag that one before it set.
      {"q1 +1 q2 -2 P P", "0 0 0 0 0 1"},
      {"q1 +1 q2 P -2 P", "0 0 0 0 0 1"},
      {"q1 +1 q2 P +2 P", "0 0 0 0 0 1"},
      // Two queries that meet one position: it is the answer if either went out.
      {"q1 q2 P -1 +2 P", "0 0 0 0 0 1"},
      {"q1 q2 P +1 -2 P", "0 0 0 0 0 1"},
      {"q1 q2 P -1 -2", "0 0 0 0 1"},
      {"q1 P q2 P -1 +2 P", "0 0 0 0 0 1 1"},
      {"q1 P q2 P +1 -2 P", "0 0 0 0 0 1 1"},
      // While any start is under way, the last to return raises the ends.
      {"s1 P P +1", "0 0 0 2"},
      {"s1 P q2 +2 +1 P", "0 0 0 0 1 0"},
      {"s1 q2 P -2 P -1", "0 0 0 0 0 2"},
  };
  for (const Script& script : scripts) {
    EXPECT_EQ(EndsOf(script.steps), script.ends) << script.steps;
  }
}

}  // namespace
}  // namespace karu
