// Each camera model has corrections and limits of its own. Their order and their precision (float
// or double, and a pi of seven digits) decide the last unit of a position, so neither is free.
//
// Integers are 64 bits wide and are brought back into 32 bits after each step that can make them
// grow, so that no rectangle from a host overflows.
#include "streams/live/areazoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/log.h"
#include "streams/live/calibration.h"

namespace karu {
namespace {

constexpr double kPi = 3.141592;

/// A narrower rectangle is a click, which leaves the zoom alone. In screen pixels.
constexpr int64_t kMinRectangleWidth = 6;

/// The corrections near the pole apply only when the area zoom before this one ended below here.
constexpr int32_t kWideZoomEnd = 800;

/// Cameras with the same lens and drive.
enum class Family : uint8_t { kOther, k4004, k4005, k4015 };

constexpr Family FamilyOf(DeviceType type) {
  if (type.code == 0x4004) return Family::k4004;
  if (type.code == 0x4005) return Family::k4005;
  return type.IsBetween(0x4015, 0x401B) ? Family::k4015 : Family::kOther;
}

/// Toward zero, and to the nearest limit when the value does not fit.
template <class Number>
constexpr int32_t Saturate(Number value) {
  return static_cast<int32_t>(std::clamp<Number>(value, INT32_MIN, INT32_MAX));
}

/// Both ends excluded.
struct TiltRange {
  int32_t above;
  int32_t below;

  constexpr bool Contains(int32_t tilt) const { return tilt > above && tilt < below; }
};

enum class TiltZone : uint8_t { kAway, kNearPole, kAtPole };

/// In the middle of its tilt range a camera looks along its pan axis. Around that pole a pan turns
/// the picture instead of shifting it, so the calibration alone would miss.
struct Pole {
  int32_t tilt;
  TiltRange inner;
  TiltRange outer;

  constexpr TiltZone ZoneOf(int32_t cameraTilt) const {
    if (inner.Contains(cameraTilt)) return TiltZone::kAtPole;
    return outer.Contains(cameraTilt) ? TiltZone::kNearPole : TiltZone::kAway;
  }

  /// 1 at the pole, falling to 0 at the ends of the tilt range.
  float Closeness(int32_t cameraTilt) const {
    const int64_t away = std::abs(int64_t{cameraTilt} - tilt);
    return static_cast<float>(static_cast<double>(tilt - away) / tilt);
  }
};

constexpr Pole kPole4005 = {17675, {16000, 19000}, {14000, 21000}};
constexpr Pole kPole4015 = {4797, {4200, 4800}, {3600, 5400}};

/// What the pan and the tilt are calculated from.
struct Aim {
  Family family;
  PictureFormat picture;
  AreaZoomStart start;
  int64_t dx;  ///< From the picture's centre to the rectangle's, in frame pixels.
  int64_t dy;

  double Distance() const {
    const auto x = static_cast<double>(dx);
    const auto y = static_cast<double>(dy);
    return std::trunc(std::sqrt(x * x + y * y));
  }

  bool IsWide() const { return start.zoomTarget < kWideZoomEnd; }
};

/// Along one axis, from the screen's centre to the middle between two edges, in frame pixels.
int64_t OffsetInFrame(int64_t edge1, int64_t edge2, int64_t screenSize, int64_t frameSize) {
  return Saturate((edge1 + edge2 - screenSize) / 2 * frameSize / screenSize);
}

// Calibration

/// A zoom beyond the step `lastStep` is out of the lens's range, and skips a step.
size_t ZoomStep(int32_t zoom, uint32_t lastStep) {
  const uint32_t step = static_cast<uint32_t>(zoom) / kPositionsPerZoomStep;
  return step > lastStep ? step + 1 : step;
}

template <size_t Codes, size_t Steps>
std::optional<UnitsPerPixel> Lookup(const CalibrationTable<Codes, Steps>& table, size_t code,
                                    size_t step) {
  if (code >= Codes || step >= Steps) return std::nullopt;
  return table[code][step];
}

struct ErrorTexts {
  const char* zoomStep;
  const char* resolution;
};

constexpr ErrorTexts kPanErrors = {
    "[KARU] AreaZoom Calculation error (X): nIdex is same or greater than 34\n",
    "[KARU] AreaZoom Calculation error (X): nRes is greater than 1\n"};
constexpr ErrorTexts kTiltErrors = {
    "[KARU] AreaZoom Calculation error (Y): nIdex is same or greater than 34\n",
    "[KARU] AreaZoom Calculation error (Y): nRes is greater than 1\n"};

/// Nothing for a model, a resolution or a zoom that is not calibrated.
std::optional<UnitsPerPixel> FindCalibration(const Aim& aim, const ErrorTexts& errors) {
  const size_t code = aim.picture.resolutionIndex;
  const int32_t zoom = aim.start.current.zoom;
  if (aim.family == Family::k4004) return Lookup(PanCalibration4004, code, ZoomStep(zoom, 23));
  if (aim.family == Family::k4005) return Lookup(PanCalibration4005, code, ZoomStep(zoom, 35));
  if (aim.family != Family::k4015) return std::nullopt;

  const auto& table =
      aim.picture.videoStandard ? PanCalibration4015.lines480 : PanCalibration4015.lines576;
  const size_t step = ZoomStep(zoom, 34);
  if (step >= table.front().size()) {
    Log("%s", errors.zoomStep);
  } else if (code >= table.size()) {
    Log("%s", errors.resolution);
  }
  return Lookup(table, code, step);
}

// Pan

/// The angle between straight up and the point (x, y), in whole pan units.
double AngleTerm(int64_t y, int64_t x, int unitsPerRadian) {
  const double angle = std::atan2(static_cast<double>(y), static_cast<double>(x)) + kPi / 2;
  return std::trunc(angle * unitsPerRadian);
}

/// The pan that turns the picture until the rectangle lies on its vertical axis; 0 away from the
/// pole.
double PoleTurn4005(const Aim& aim) {
  const TiltZone zone = kPole4005.ZoneOf(aim.start.current.tilt);
  if (zone == TiltZone::kAway) return 0;

  const bool isAbove = aim.dy < 0;
  int unitsPerRadian = 10345;
  if (zone == TiltZone::kNearPole) unitsPerRadian = isAbove ? 7300 : 19300;
  const double turn = AngleTerm(-std::abs(aim.dy), std::abs(aim.dx), unitsPerRadian);
  return (aim.dx > 0) == isAbove ? turn : -turn;
}

double PoleTurn4015(const Aim& aim) {
  constexpr int64_t kMinOffset = 50;
  const TiltZone zone = kPole4015.ZoneOf(aim.start.current.tilt);
  if (zone == TiltZone::kAway || std::abs(aim.dx) < kMinOffset) return 0;

  int unitsPerRadian = 6465;
  if (zone == TiltZone::kNearPole) {
    unitsPerRadian = aim.dy < 0 && aim.start.directionFlag == 0 ? 2250 : 4562;
  }
  return aim.dx > 0 ? AngleTerm(-std::abs(aim.dy), aim.dx, unitsPerRadian)
                    : -AngleTerm(std::abs(aim.dy), -aim.dx, unitsPerRadian);
}

/// The closer to the pole, the more the pan follows the turn instead of the offset.
double BlendPan(const Aim& aim, const Pole& pole, double turn, double unitsPerPixel) {
  const auto dx = static_cast<double>(aim.dx);
  const double closeness = pole.Closeness(aim.start.current.tilt);
  if (turn != 0 && aim.IsWide()) return (1 - closeness) * dx * unitsPerPixel + closeness * turn;
  if (aim.picture.resolutionIndex != 0) return dx * unitsPerPixel;

  const float gain = std::max(static_cast<float>(closeness + 0.77), 1.0F);
  return dx * unitsPerPixel * gain;
}

double CalcAreaZoomPan(const Aim& aim) {
  const std::optional<UnitsPerPixel> units = FindCalibration(aim, kPanErrors);
  if (!units) return 0;
  if (aim.family == Family::k4005) return BlendPan(aim, kPole4005, PoleTurn4005(aim), units->pan);
  if (aim.family == Family::k4015) {
    const double scale = aim.picture.videoStandard ? 0.4 : 0.41;
    return BlendPan(aim, kPole4015, PoleTurn4015(aim), units->pan) * scale;
  }
  return static_cast<double>(aim.dx) * units->pan;
}

// Tilt

/// Once the picture is turned, the tilt has to cover the whole distance to the rectangle. That way
/// in frame pixels, or 0 where the picture is not turned.
float PoleReach(const Aim& aim, const Pole& pole) {
  const TiltZone zone = pole.ZoneOf(aim.start.current.tilt);
  if (zone == TiltZone::kAway || !aim.IsWide()) return 0;

  const bool isAbove = aim.dy < 0;
  float factor = 1;
  if (zone == TiltZone::kNearPole) factor = !isAbove && aim.start.directionFlag == 1 ? 1.2F : 0.8F;
  const auto reach = static_cast<float>(factor * aim.Distance());
  return isAbove ? -reach : reach;
}

/// Around the pole this family takes its tilt from the horizontal offset.
int64_t VerticalOffset4015(const Aim& aim) {
  const TiltZone zone = kPole4015.ZoneOf(aim.start.current.tilt);
  if (zone == TiltZone::kAway) return aim.dy;

  const bool isNear = zone == TiltZone::kNearPole;
  const int32_t direction = aim.start.directionFlag;
  if (aim.dy < 0) return -std::abs(aim.dx) / (isNear && direction == 0 ? 8 : 2);
  return (isNear && direction != 1 ? std::abs(aim.dx) : aim.dx) / 2;
}

double CalcAreaZoomTilt(const Aim& aim) {
  const std::optional<UnitsPerPixel> units = FindCalibration(aim, kTiltErrors);
  if (!units) return 0;
  const auto change = [&](float reach, int64_t offset) {
    return (reach != 0 ? double{reach} : static_cast<double>(offset)) * units->tilt;
  };
  if (aim.family == Family::k4005) return change(PoleReach(aim, kPole4005), aim.dy);
  if (aim.family == Family::k4015) {
    return change(PoleReach(aim, kPole4015), VerticalOffset4015(aim)) * 0.4;
  }
  return static_cast<double>(aim.dy) * units->tilt;
}

// Zoom

struct Lens {
  uint16_t firstType;
  uint16_t lastType;
  int32_t zoomLimit;  ///< From this position on, an area zoom keeps the zoom.
  double maxMagnification;
  std::span<const double> magnifications;
};

constexpr Lens kLenses[] = {
    {0x4004, 0x4004, 1170, 10.0, ZoomMagnification4004},
    {0x4005, 0x4005, 1770, 30.0, ZoomMagnification4005},
    {0x4015, 0x4015, 1613, 37.0, ZoomMagnification4015},
    {0x4016, 0x401B, 1608, 33.0, std::span(ZoomMagnification4015).first(1608)},
};

/// The first position at which the rectangle is wider than the screen, or the one after the lens's
/// last. 0 for a model without a known lens.
int32_t CalcAreaZoomZoom(DeviceType type, int32_t zoom, int64_t width, int32_t screenWidth) {
  const auto* lens = std::ranges::find_if(
      kLenses, [type](const Lens& row) { return type.IsBetween(row.firstType, row.lastType); });
  if (lens == std::end(kLenses)) return 0;
  if (width < kMinRectangleWidth || zoom < 0 || zoom >= lens->zoomLimit) return zoom;

  const std::span<const double> table = lens->magnifications;
  const double wanted = screenWidth / static_cast<double>(width) * table[static_cast<size_t>(zoom)];
  const auto found = std::ranges::upper_bound(table, std::min(wanted, lens->maxMagnification));
  return static_cast<int32_t>(found - table.begin());
}

// Adjustment by model

/// The camera goes to `pan - panDelta`, `tilt - tiltDelta` and `zoomTarget`.
struct Move {
  int64_t pan;
  int64_t tilt;
  int64_t panDelta;
  int64_t tiltDelta;
  int32_t zoomTarget;
};

void Adjust4004(const AreaZoomStart& start, Move& move) {
  constexpr int64_t kMaxPan = 16852;
  constexpr int64_t kMaxTilt = 7663;
  constexpr int32_t kLastZoom = 1169;
  constexpr int32_t kFullZoom = 1174;  // Lies beyond the calibrated positions on purpose.

  if (move.tilt > kMaxTilt / 2 && start.directionFlag == 0) move.panDelta = -move.panDelta;
  move.panDelta = std::clamp(move.panDelta, move.pan - kMaxPan, move.pan);
  move.tiltDelta = std::clamp(move.tiltDelta, move.tilt - kMaxTilt, move.tilt);
  move.zoomTarget = move.zoomTarget > kLastZoom ? kFullZoom : std::max(move.zoomTarget, 0);
}

/// This model keeps its target in range by moving the start, which is what the history records.
void Adjust4005(const AreaZoomStart& start, Move& move) {
  constexpr int64_t kFlippedAbove = 20675;
  constexpr int64_t kFullCircle = 63991;
  constexpr int64_t kMinTilt = 794;
  constexpr int64_t kMaxTilt = 34556;
  constexpr int32_t kLongZoom = 1630;
  constexpr int32_t kMaxZoom = 1770;

  if (move.tilt > kFlippedAbove && start.directionFlag == 0) move.panDelta = -move.panDelta;

  // The picture's centre drifts during a long zoom from the wide end.
  const int64_t zoomTravel = std::abs(int64_t{start.current.zoom} - move.zoomTarget);
  if (zoomTravel > 300 && start.current.zoom < 500) {
    move.panDelta -= 120;
    move.tiltDelta += 400;
  }

  const int64_t targetPan = move.pan - move.panDelta;
  if (targetPan > kFullCircle) move.pan -= kFullCircle;
  if (targetPan < 0) move.pan += kFullCircle;
  move.tilt = std::clamp(move.tilt, move.tiltDelta + kMinTilt, move.tiltDelta + kMaxTilt);
  move.zoomTarget = zoomTravel > kLongZoom ? kLongZoom : std::clamp(move.zoomTarget, 0, kMaxZoom);
}

void Adjust4015(const Aim& aim, Move& move) {
  if (aim.picture.videoStandard) return;
  if (kPole4015.ZoneOf(aim.start.current.tilt) != TiltZone::kNearPole) return;

  move.tiltDelta = Saturate(static_cast<double>(move.tiltDelta) * 1.2);
  if (move.tiltDelta > 0) move.panDelta = Saturate(static_cast<double>(move.panDelta) * 1.1);
}

}  // namespace

AreaZoomMove PlanAreaZoom(DeviceType type, const AreaZoomBlock& area, PictureFormat picture,
                          const AreaZoomStart& start) {
  const PictureSize frame = FindPictureSize(picture).value_or(PictureSize{});
  const Aim aim = {FamilyOf(type), picture, start,
                   OffsetInFrame(area.nX1, area.nX2, area.nScreenWidth, frame.width),
                   OffsetInFrame(area.nY1, area.nY2, area.nScreenHeight, frame.height)};
  const int64_t width = std::abs(int64_t{area.nX2} - area.nX1);

  Move move = {
      .pan = start.current.pan,
      .tilt = start.current.tilt,
      .panDelta = Saturate(CalcAreaZoomPan(aim)),
      .tiltDelta = Saturate(CalcAreaZoomTilt(aim)),
      .zoomTarget = CalcAreaZoomZoom(type, start.current.zoom, width, area.nScreenWidth),
  };
  if (start.directionFlag == 0) move.tiltDelta = -move.tiltDelta;
  if (start.invertFlag == 1) {
    move.panDelta = -move.panDelta;
    move.tiltDelta = -move.tiltDelta;
  }

  switch (aim.family) {
    case Family::k4004: Adjust4004(start, move); break;
    case Family::k4005: Adjust4005(start, move); break;
    case Family::k4015: Adjust4015(aim, move); break;
    case Family::kOther: break;
  }
  return {.from = {Saturate(move.pan), Saturate(move.tilt), start.current.zoom},
          .to = {Saturate(move.pan - move.panDelta), Saturate(move.tilt - move.tiltDelta),
                 move.zoomTarget}};
}

}  // namespace karu
