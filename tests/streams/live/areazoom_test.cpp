/*
 * Checks how a rectangle drawn on the screen becomes a camera move for several camera types, and
 * that the calibration tables hold the expected numbers. The aiming cases use a rectangle of no
 * width, so only pan and tilt matter, and the zoom cases centre it, so only its width matters. Far
 * from the pole, expected targets come from the offset in frame pixels times the units per pixel
 * at the current zoom, so a changed table row shifts them. Later tests push extreme values through
 * to guard against overflow and broken limits.
 */
#include "streams/live/areazoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>

#include "streams/live/calibration.h"

namespace karu {
namespace {

// The number is the resolution index, and the flag is true for 480 lines. Which of these a camera
// has calibration for matters below: 0x4004 and 0x4005 have none for index 3, and the 0x4015
// family has none for 2 and 19, so the camera then stays where it is.
constexpr PictureFormat kFull480 = {0, true};
constexpr PictureFormat kFull576 = {0, false};
constexpr PictureFormat kHalf480 = {1, true};
constexpr PictureFormat kHalf576 = {1, false};
constexpr PictureFormat kQuarter480 = {2, true};
constexpr PictureFormat kTiny480 = {3, true};
constexpr PictureFormat k720p = {19, false};

using Triple = std::array<int32_t, 3>;

Triple Values(const CameraPosition& position) {
  return {position.pan, position.tilt, position.zoom};
}

/// On a screen of 704 x 480, with its centre (dx, dy) away from the screen's.
AreaZoomBlock Area(int32_t dx, int32_t dy, int32_t width) {
  // The two halves round differently so that an odd width survives: 5 puts the corners 2 left and
  // 3 right of the centre. A negative width swaps the corners, and -353 then comes out 352 wide.
  // Both Y values are equal, so the height never limits the zoom.
  return {.nX1 = 352 + dx - width / 2,
          .nY1 = 240 + dy,
          .nX2 = 352 + dx + (width + 1) / 2,
          .nY2 = 240 + dy,
          .nScreenWidth = 704,
          .nScreenHeight = 480};
}

/// The cases keep to measured calibration rows, so a new interpolation does not change them.
struct Click {
  const char* name;
  PictureFormat picture;
  int32_t dx;
  int32_t dy;
  // Holds pan, tilt and zoom, then the direction, then the flag that the inverted rows set to 1,
  // and last a number that changes the aim near the pole once it reaches 800.
  AreaZoomStart start;
  int32_t targetPan;
  int32_t targetTilt;
};

void ExpectTargets(uint16_t type, std::span<const Click> clicks) {
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.name);
    const AreaZoomMove move =
        PlanAreaZoom({type}, Area(click.dx, click.dy, 0), click.picture, click.start);
    // The start must come back untouched. Type 0x4005 moves it when a target would leave its
    // range, so cases of that kind belong in the test of their own further down.
    EXPECT_EQ(Values(move.from), Values(click.start.current));
    EXPECT_EQ(move.to.pan, click.targetPan);
    EXPECT_EQ(move.to.tilt, click.targetTilt);
  }
}

TEST(AreaZoomTest, Aims4004) {
  // At full size and zoom 0 a pixel is worth 3.467 in pan and 2.725 in tilt, so 100 and 50 pixels
  // take off 346 and 136. On 576 lines the 50 become 60 pixels and take off 163. Only direction 0
  // reverses the tilt, and the pan as well from tilt 3832 up. Only an inverted flag of exactly 1
  // reverses both, which is why the row with flags of -1 moves like the plain one.
  constexpr Click kClicks[] = {
      {"centre", kFull480, 0, 0, {{8000, 3000, 0}, 1}, 8000, 3000},
      {"right and down", kFull480, 100, 50, {{8000, 3000, 0}, 1}, 7654, 2864},
      {"left and up", kFull480, -100, -50, {{8000, 3000, 0}, 1}, 8346, 3136},
      {"576 lines", kFull576, 100, 50, {{8000, 3000, 0}, 1}, 7654, 2837},
      {"quarter size", kQuarter480, 101, 51, {{8000, 3000, 0}, 1}, 7649, 2865},
      {"direction 0", kFull480, 100, 50, {{8000, 3831, 0}, 0}, 7654, 3967},
      {"direction 0, flipped", kFull480, 100, 50, {{8000, 3832, 0}, 0}, 8346, 3968},
      {"flags of -1", kFull480, 100, 50, {{8000, 3832, 0}, -1, -1}, 7654, 3696},
      {"inverted", kFull480, 100, 50, {{8000, 3000, 0}, 1, 1}, 8346, 3136},
      {"lower limits", kFull480, 100, 50, {{300, 116, 0}, 1}, 0, 0},
      {"upper limits", kFull480, -100, -50, {{16800, 7600, 0}, 1}, 16852, 7663},
      {"no such resolution", kTiny480, 100, 50, {{8000, 3000, 0}, 1}, 8000, 3000},
      {"no such zoom step", kFull480, 100, 50, {{8000, 3000, 1200}, 1}, 8000, 3000},
  };
  ExpectTargets(0x4004, kClicks);
}

TEST(AreaZoomTest, Aims4005) {
  // The rows sit on the borders between ways of aiming: tilt 14001 to 16000 and 19000 to 20999 are
  // near the pole, 16001 to 18999 at it. Below and above, the plain offset applies, 100 pixels x
  // 14.72 = 1472, though close to the border the pan grows: at 14000 it moves 2299. With the last
  // start value at 800 the tilt returns to the plain step of 676 even at the pole, while 799 still
  // gives the pole result.
  constexpr Click kClicks[] = {
      {"far from the pole", kFull480, 100, 50, {{30000, 3000, 0}, 1}, 28528, 2324},
      {"gain", kFull480, 100, 50, {{30000, 14000, 0}, 1}, 27701, 13324},
      {"no gain at quarter size", kQuarter480, 100, 50, {{30000, 14000, 0}, 1}, 28537, 13331},
      {"at pole, right up", kFull480, 100, -50, {{30000, 16001, 0}, 1}, 19493, 17502},
      {"at pole, right down", kFull480, 100, 50, {{30000, 17675, 0}, 1}, 41453, 16174},
      {"at pole, left up", kFull480, -100, -50, {{30000, 17675, 0}, 1}, 41453, 19176},
      {"at pole, left down", kFull480, -100, 50, {{30000, 18999, 0}, 1}, 19516, 17498},
      {"at pole, straight up", kFull480, 0, -50, {{30000, 17675, 0}, 1}, 30000, 18351},
      {"at pole, straight left", kFull480, -100, 0, {{30000, 17675, 0}, 1}, 13751, 16322},
      {"near, up", kFull480, 100, -50, {{30000, 14001, 0}, 1}, 23292, 15202},
      {"near, down", kFull480, 100, 50, {{30000, 16000, 0}, 1}, 49202, 14198},
      {"near, down, direction 0", kFull480, 100, 50, {{30000, 19000, 0}, 0}, 49654, 20201},
      {"near, not flipped", kFull480, 100, 50, {{30000, 20675, 0}, 0}, 47490, 21876},
      {"near, flipped", kFull480, 100, 50, {{30000, 20999, 0}, 0}, 12929, 22200},
      {"past the pole", kFull480, 100, 50, {{30000, 21000, 0}, 1}, 27672, 20324},
      {"still wide", kFull480, 100, 50, {{30000, 17675, 0}, 1, 0, 799}, 41453, 16174},
      {"zoomed in before", kFull480, 100, 50, {{30000, 17675, 0}, 1, 0, 800}, 27395, 16999},
      {"weights are floats", kFull480, 121, 50, {{30000, 14012, 0}, 1, 0, 800}, 27217, 13336},
      {"pi has seven digits", kFull480, 28, 50, {{30000, 17675, 0}, 1}, 35280, 16904},
      {"no such resolution", kTiny480, 100, 50, {{30000, 17675, 0}, 1}, 30000, 17675},
      {"no such zoom step", kFull480, 100, 50, {{30000, 17675, 1800}, 1}, 30000, 17675},
  };
  ExpectTargets(0x4005, kClicks);
}

TEST(AreaZoomTest, Aims4015Family) {
  // In the first row the steps of 382 and 213 are 0.4 times 957.18 and 533.30, cut to whole units.
  // Targets are not limited for this family, so a start at 0 goes negative. At the pole an offset
  // of 49 pixels to the side moves the pan by 320, while 50 is enough to swing it by 5727. Zoom
  // step 1699 still has calibration and 1700 has none.
  constexpr Click kClicks[] = {
      {"far from the pole", kFull480, 100, 50, {{9000, 1000, 0}, 1}, 8618, 787},
      {"576 lines", kFull576, 100, 50, {{9000, 1000, 0}, 1}, 8605, 785},
      {"gain", kFull480, 100, 50, {{9000, 3600, 0}, 1}, 8418, 3387},
      {"half height", kHalf480, 100, 50, {{9000, 5400, 0}, 1}, 8238, 5188},
      {"half height, 576", kHalf576, 100, 50, {{9000, 5400, 0}, 1}, 8217, 5187},
      {"last zoom step", kFull480, 300, 200, {{9000, 1000, 1699}, 1}, 8955, 966},
      {"no limits", kFull480, 100, 50, {{0, 0, 0}, 1}, -382, -213},
      {"at pole, right up", kFull480, 100, -50, {{9000, 4201, 0}, 1}, 6446, 4674},
      {"at pole, right down", kFull480, 100, 50, {{9000, 4500, 0}, 1}, 6291, 4027},
      {"at pole, left up", kFull480, -100, -50, {{9000, 4500, 0}, 1}, 13958, 4973},
      {"at pole, left down", kFull576, -100, 50, {{9000, 4799, 0}, 1}, 14593, 4383},
      {"too little to turn", kFull480, -49, 50, {{9000, 4500, 0}, 1}, 9320, 4202},
      {"enough to turn", kFull480, -50, 50, {{9000, 4500, 0}, 1}, 14727, 4202},
      {"near, up", kFull480, 100, -50, {{9000, 3601, 0}, 1}, 7389, 3979},
      {"near, up, direction 0", kFull480, 100, -50, {{9000, 4200, 0}, 0}, 8080, 3822},
      {"near, down", kFull480, 100, 50, {{9000, 4800, 0}, 1}, 6982, 4232},
      {"near, down, direction 0", kFull480, 100, 50, {{9000, 5399, 0}, 0}, 7186, 5777},
      {"near, 576, up", kFull576, 100, -50, {{9000, 4000, 0}, 1}, 7328, 4398},
      {"near, 576, down", kFull576, 100, 50, {{9000, 4000, 0}, 1}, 7161, 3402},
      {"zoomed, at pole, up", kFull480, 101, -20, {{9000, 4500, 0}, 0, 0, 800}, 8340, 4287},
      {"zoomed, at pole, down", kFull480, -101, 20, {{9000, 4500, 0}, 0, 0, 800}, 9660, 4287},
      {"zoomed, near, up", kFull480, 101, -20, {{9000, 4000, 0}, 1, 0, 800}, 8380, 4213},
      {"zoomed, near, up, dir. 0", kFull480, 101, -20, {{9000, 4000, 0}, 0, 0, 800}, 8380, 3949},
      {"zoomed, near, down", kFull480, -101, 20, {{9000, 4000, 0}, 1, 0, 800}, 9620, 4213},
      {"zoomed, near, down, dir. 0", kFull480, -101, 20, {{9000, 4000, 0}, 0, 0, 800}, 9620, 4213},
      {"no such resolution", kQuarter480, 100, 50, {{9000, 4500, 0}, 1}, 9000, 4500},
      {"high definition", k720p, 100, 50, {{9000, 4500, 0}, 1}, 9000, 4500},
      {"no such zoom step", kFull480, 100, 50, {{9000, 4500, 1700}, 1}, 9000, 4500},
  };
  ExpectTargets(0x4015, kClicks);
  // 0x401B is the last type of the family and must aim exactly as 0x4015 does.
  ExpectTargets(0x401B, kClicks);
}

TEST(AreaZoomTest, ScalesTheScreenToTheFrameAndRoundsTowardZero) {
  // The centre lies (-180.5, 100.5) from the screen's: (-99, 66) in the frame.
  const AreaZoomBlock area = {
      .nX1 = 461, .nY1 = 600, .nX2 = 458, .nY2 = 321, .nScreenWidth = 1280, .nScreenHeight = 720};
  // The half pixel is dropped before scaling: 100 x 480 / 720 is 66.67 and so 66, whereas 100.5
  // would give 67. The pan then grows by 99 x 3.467 = 343 and the tilt falls by 66 x 2.725 = 179.
  // The corners come in reverse order, which must not matter.
  const AreaZoomMove move = PlanAreaZoom({0x4004}, area, kFull480, {{8000, 3000, 0}, 1});
  EXPECT_EQ(Values(move.to), (Triple{8343, 2821, 0}));
}

TEST(AreaZoomTest, OtherModelsStayWhereTheyAreAndZoomOut) {
  // These types border on the ones that can aim, such as 0x4014 and 0x401C on either side of the
  // 0x4015 family. The rectangle is off centre and 80 wide, so any aiming or zooming in would
  // show.
  for (const uint16_t type : std::array<uint16_t, 5>{0x4003, 0x4006, 0x4014, 0x401C, 0x8101}) {
    const AreaZoomMove move =
        PlanAreaZoom({type}, Area(100, 50, 80), kFull576, {{700, 4000, 900}, 1});
    EXPECT_EQ(Values(move.from), (Triple{700, 4000, 900})) << type;
    EXPECT_EQ(Values(move.to), (Triple{700, 4000, 0})) << type;
  }
}

TEST(AreaZoomTest, ZoomsUntilTheRectangleFillsTheScreen) {
  // The wanted magnification is the present one times screen width over rectangle width, and the
  // target is the first step strictly above it. So 704 at step 500 gives 501, and on 0x4005, whose
  // steps 0 and 1 are equal, it gives 2. A width of 500 asks for 1.408, which whole-number
  // division would cut to 1. Up to a width of 5 it is a click and the zoom stays.
  constexpr struct {
    const char* name;
    uint16_t type;
    int32_t zoom;
    int32_t width;
    int32_t target;
  } kCases[] = {
      {"a click", 0x4004, 300, 5, 300},
      {"whole screen", 0x4004, 500, 704, 501},
      {"twice", 0x4004, 0, 352, 486},
      {"corners swapped", 0x4004, 0, -353, 486},
      {"a real quotient", 0x4015, 0, 500, 324},
      {"equal magnifications", 0x4005, 0, 704, 2},
      {"larger than the screen", 0x4015, 500, 2000, 0},
      {"last ordinary position", 0x4004, 1168, 704, 1169},
      {"the next one", 0x4004, 1169, 704, 1174},
      {"beyond the lens", 0x4004, 0, 6, 1174},
      {"beyond the lens", 0x4005, 600, 6, 1770},
      {"beyond the lens", 0x4015, 0, 6, 1614},
      {"beyond the lens", 0x4016, 0, 6, 1608},
      {"at the limit", 0x4004, 1170, 2000, 1174},
      {"at the limit", 0x4005, 1770, 2000, 1770},
      {"below the limit", 0x4015, 1612, 704, 1613},
      {"at the limit", 0x4015, 1613, 2000, 1613},
      {"at the limit", 0x401B, 1608, 2000, 1608},
  };
  for (const auto& test : kCases) {
    const AreaZoomMove move =
        PlanAreaZoom({test.type}, Area(0, 0, test.width), kFull480, {{0, 0, test.zoom}});
    EXPECT_EQ(move.to.zoom, test.target) << test.name << ", type " << std::hex << test.type;
  }
}

TEST(AreaZoomTest, Type4005MovesTheStartToKeepTheTargetInRange) {
  // A full circle of pan is 63991. From 1000, a step of 1472 would end at -472, so the start
  // becomes 64991 and the target 63519, the same way round. For tilt the start shifts just enough
  // to keep the distance: 794 + 676 = 1470. A long zoom from 141 or below also shifts pan by 120
  // and tilt by -400, which a start at 500 does not.
  const struct {
    const char* name;
    AreaZoomBlock area;
    CameraPosition current;
    Triple from;
    Triple to;
  } kCases[] = {
      {"pan below 0", Area(100, 0, 0), {1000, 3000, 0}, {64991, 3000, 0}, {63519, 3000, 0}},
      {"pan at 0", Area(100, 0, 0), {1472, 3000, 0}, {1472, 3000, 0}, {0, 3000, 0}},
      {"pan at the circle", Area(-100, 0, 0), {62519, 3000, 0}, {62519, 3000, 0}, {63991, 3000, 0}},
      {"pan beyond it", Area(-100, 0, 0), {63000, 3000, 0}, {-991, 3000, 0}, {481, 3000, 0}},
      {"lowest tilt", Area(0, 50, 0), {500, 1000, 0}, {500, 1470, 0}, {500, 794, 0}},
      {"highest tilt", Area(0, -50, 0), {500, 34000, 0}, {500, 33880, 0}, {500, 34556, 0}},
      {"longest zoom", Area(0, 0, 6), {500, 3000, 140}, {500, 3000, 140}, {620, 2600, 1630}},
      {"long zoom", Area(0, 0, 6), {500, 3000, 141}, {500, 3000, 141}, {620, 2600, 1770}},
      {"not from wide", Area(0, 0, 6), {500, 3000, 500}, {500, 3000, 500}, {500, 3000, 1770}},
  };
  for (const auto& test : kCases) {
    const AreaZoomMove move = PlanAreaZoom({0x4005}, test.area, kFull480, {test.current, 1});
    EXPECT_EQ(Values(move.from), test.from) << test.name;
    EXPECT_EQ(Values(move.to), test.to) << test.name;
  }
}

TEST(AreaZoomTest, AFarOffRectangleStillTurnsTheRightWay) {
  // Sums of these corners, and their scaling from a screen of one pixel, do not fit in 32 bits. A
  // wrapped result would change sign and turn the camera the other way. Right and up must end at
  // the limits, pan 0 and tilt 7663.
  const AreaZoomBlock area = {.nX1 = INT32_MAX,
                              .nY1 = INT32_MIN,
                              .nX2 = INT32_MAX,
                              .nY2 = INT32_MIN,
                              .nScreenWidth = 1,
                              .nScreenHeight = 1};
  const AreaZoomMove move = PlanAreaZoom({0x4004}, area, kFull480, {{8000, 3000, 0}, 1});
  EXPECT_EQ(Values(move.to), (Triple{0, 7663, 0}));
}

// Mainly for the sanitizers. A start can be anything too: type 0x4005 feeds its result back.
TEST(AreaZoomTest, ExtremeValuesKeepTheCameraWithinItsLimits) {
  constexpr int32_t kValues[] = {INT32_MIN, INT32_MIN + 1, -65536, -1,    1,     6,        704,
                                 4000,      4500,          15000,  17675, 65535, INT32_MAX};
  // The fixed seed makes each run draw the same values, so the round number printed on failure is
  // enough to find the case again. The draws stand inside braces, which C++ evaluates from left to
  // right, so their order is fixed too.
  std::mt19937 random(1);
  const auto any = [&] { return kValues[random() % std::size(kValues)]; };
  const auto flag = [&] { return static_cast<int32_t>(random() % 3) - 1; };
  const auto within = [](int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
  };

  for (int round = 0; round < 20000; ++round) {
    const AreaZoomBlock area = {{}, 0, any(), any(), any(), any(), any(), any()};
    const AreaZoomStart start = {{any(), any(), any()}, flag(), flag(), any()};
    const PictureFormat picture = {static_cast<uint8_t>(random() % 4), flag() == 1};

    CameraPosition to = PlanAreaZoom({0x4004}, area, picture, start).to;
    ASSERT_TRUE(within(to.pan, 0, 16852) && within(to.tilt, 0, 7663) && within(to.zoom, 0, 1174))
        << round;
    to = PlanAreaZoom({0x4005}, area, picture, start).to;
    // Only tilt and zoom are checked for this type, since its pan may be carried a full circle
    // further along with the start.
    ASSERT_TRUE(within(to.tilt, 794, 34556) && within(to.zoom, 0, 1770)) << round;

    // This family logs every value that is not calibrated.
    const AreaZoomStart wide = {{any(), any(), 0}, flag(), flag(), any()};
    // Resolution 0 and zoom 0 keep to calibrated values. Pan and tilt go unchecked because this
    // family does not limit them.
    to = PlanAreaZoom({0x4015}, area, {0, picture.videoStandard}, wide).to;
    ASSERT_TRUE(within(to.zoom, 0, 1614)) << round;
  }
}

TEST(CalibrationTest, TablesHitTheMeasuredRowsExactly) {
  const struct {
    // The first index is the resolution and the second the zoom row, so first and last rows of a
    // table are both covered. The copies are compared with exact equality, so a value that was
    // rounded or retyped with fewer digits fails.
    UnitsPerPixel row;
    double pan;
    double tilt;
  } kRows[] = {
      {PanCalibration4004[0][0], 3.467048711, 2.725274725},
      {PanCalibration4004[0][24], 0.40974212, 0.331501832},
      {PanCalibration4004[2][0], 7.022857143, 5.407801418},
      {PanCalibration4005[0][0], 14.722857143, 13.531021898},
      {PanCalibration4005[0][36], 0.6, 0.574817518},
      {PanCalibration4005[2][0], 29.26, 26.797202797},
      {PanCalibration4015.lines480[0][0], 9.571834993, 10.66597077},
      {PanCalibration4015.lines576[0][0], 9.634807418, 8.970642202},
      {PanCalibration4015.lines480[0][33], 0.381223329, 0.427974948},
      {PanCalibration4015.lines576[0][33], 0.37660485, 0.359633028},
      {PanCalibration4015.lines480[1][0], 19.05698006, 21.23012552},
      {PanCalibration4015.lines576[1][0], 19.10826211, 17.79790941},
  };
  for (const auto& [row, pan, tilt] : kRows) {
    EXPECT_EQ(row.pan, pan);
    EXPECT_EQ(row.tilt, tilt);
  }

  // Picks several positions out of one table, so that a single comparison covers both ends and
  // shows all values on failure. The positions must lie inside the table, as indexing does not
  // check them.
  const auto at = [](const auto& table, auto... positions) {
    return std::array{table[static_cast<size_t>(positions)]...};
  };
  EXPECT_EQ(at(ZoomMagnification4004, 0, 1, 500, 1170),
            (std::array{1.0, 1.001209068, 2.06372796, 8.988942065}));
  EXPECT_EQ(at(ZoomMagnification4005, 0, 1, 500, 1770), (std::array{0.982, 0.982, 1.681, 28.789}));
  EXPECT_EQ(at(ZoomMagnification4015, 0, 500, 1000, 1607, 1608, 1613),
            (std::array{1.0, 1.8129, 4.4125, 32.6804, 33.1321, 35.8577}));
}

TEST(CalibrationTest, APixelNeverCoversMoreAsTheLensZoomsIn) {
  const auto expectFalling = [](const auto& table) {
    for (const auto& steps : table) {
      // Sorting with greater allows equal neighbours, so a value may stay level from one row to
      // the next but must not rise.
      EXPECT_TRUE(std::ranges::is_sorted(steps, std::greater{}, &UnitsPerPixel::pan));
      EXPECT_TRUE(std::ranges::is_sorted(steps, std::greater{}, &UnitsPerPixel::tilt));
      // As the rows never rise, the last one is the smallest, and if it is above 0 they all are. A
      // zero or negative value would leave the camera still or turn it the wrong way.
      EXPECT_GT(std::min(steps.back().pan, steps.back().tilt), 0);
    }
  };
  expectFalling(PanCalibration4004);
  expectFalling(PanCalibration4005);
  expectFalling(PanCalibration4015.lines480);
  expectFalling(PanCalibration4015.lines576);
}

}  // namespace
}  // namespace karu
