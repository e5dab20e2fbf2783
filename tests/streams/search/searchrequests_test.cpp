#include "streams/search/searchrequests.h"

#include <gtest/gtest.h>

namespace karu::test {
namespace {

TEST(SearchRequests, EverySpeedFallsIntoItsBand) {
  const struct {
    int32_t lowest;
    int32_t highest;
    int32_t speed;
    Bytes data;
  } bands[] = {
      {INT32_MIN, -64, -64, {64, 2}},
      {-63, -32, -32, {32, 2}},
      {-31, -16, -16, {16, 2}},
      {-15, -8, -8, {8, 2}},
      {-7, -4, -4, {4, 2}},
      {-3, -2, -2, {2, 2}},
      {-1, -1, -1, {1, 2}},
      {0, 1, 1, {1, 1}},
      {2, 2, 2, {2, 1}},
      {3, 4, 4, {4, 1}},
      {5, 8, 8, {8, 1}},
      {9, 16, 16, {16, 1}},
      {17, 32, 32, {32, 1}},
      {33, INT32_MAX, 64, {64, 1}},
  };
  for (const auto& band : bands) {
    EXPECT_EQ(SupportedSpeed(band.lowest), band.speed);
    EXPECT_EQ(SupportedSpeed(band.highest), band.speed);
    EXPECT_EQ(SpeedRequest(band.speed).data, band.data);
  }
}

}  // namespace
}  // namespace karu::test
