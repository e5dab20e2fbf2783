// What the area zoom knows about the lens and the drive of each PTZ camera.
//
// Only the numbers written here are measured; the compiler fills in the rest. Between two measured
// zoom positions the field of view (1 / magnification) is taken to narrow evenly, and the angle
// that one pixel covers to follow the field of view.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace karu {

/// Zoom positions for each row of a calibration table.
constexpr int kPositionsPerZoomStep = 50;

/// How far the camera has to turn, in its own units, to shift the picture by one frame pixel.
struct UnitsPerPixel {
  double pan = 0;
  double tilt = 0;
};

/// By resolution code, then by zoom step.
template <size_t Codes, size_t Steps>
using CalibrationTable = std::array<std::array<UnitsPerPixel, Steps>, Codes>;

namespace calibration {

struct LensPoint {
  size_t position;
  double magnification;
};

/// The points ascend, from the first position to the last.
template <size_t Positions>
consteval std::array<double, Positions> Magnifications(std::initializer_list<LensPoint> points) {
  std::array<double, Positions> table{};
  LensPoint low = *points.begin();
  for (const LensPoint& high : points) {
    for (size_t position = low.position + 1; position < high.position; ++position) {
      const double share = static_cast<double>(position - low.position) /
                           static_cast<double>(high.position - low.position);
      table[position] = 1 / std::lerp(1 / low.magnification, 1 / high.magnification, share);
    }
    table[high.position] = high.magnification;
    low = high;
  }
  return table;
}

/// `wide` is the first zoom step of each resolution code, `tele` the last step of code 0. The other
/// codes look through the same lens, so they shrink in the same proportion.
template <size_t Codes, size_t Steps>
consteval CalibrationTable<Codes, Steps> Calibrate(std::span<const double> lens,
                                                   std::array<UnitsPerPixel, Codes> wide,
                                                   UnitsPerPixel tele) {
  const auto fieldOfView = [lens](size_t step) {
    return 1 / lens[std::min(step * kPositionsPerZoomStep, lens.size() - 1)];
  };
  CalibrationTable<Codes, Steps> table{};
  for (size_t step = 0; step < Steps; ++step) {
    const double share =
        (fieldOfView(0) - fieldOfView(step)) / (fieldOfView(0) - fieldOfView(Steps - 1));
    for (size_t code = 0; code < Codes; ++code) {
      const UnitsPerPixel first = wide[code];
      table[code][step] = {std::lerp(first.pan, tele.pan * (first.pan / wide[0].pan), share),
                           std::lerp(first.tilt, tele.tilt * (first.tilt / wide[0].tilt), share)};
    }
  }
  return table;
}

/// Resolution code 1 has the columns of code 0 (`full`) and the lines of code 2 (`quarter`).
consteval std::array<UnitsPerPixel, 3> WithHalfHeight(UnitsPerPixel full, UnitsPerPixel quarter) {
  return {full, {full.pan, quarter.tilt}, quarter};
}

}  // namespace calibration

// The magnification at each zoom position.

inline constexpr auto ZoomMagnification4004 = calibration::Magnifications<1171>(
    {{0, 1.0}, {1, 1.001209068}, {500, 2.06372796}, {1170, 8.988942065}});

inline constexpr auto ZoomMagnification4005 =
    calibration::Magnifications<1771>({{0, 0.982}, {1, 0.982}, {500, 1.681}, {1770, 28.789}});

inline constexpr auto ZoomMagnification4015 = calibration::Magnifications<1614>(
    {{0, 1.0}, {500, 1.8129}, {1000, 4.4125}, {1607, 32.6804}, {1608, 33.1321}, {1613, 35.8577}});

// The area zoom searches them by bisection.
static_assert(std::ranges::is_sorted(ZoomMagnification4004));
static_assert(std::ranges::is_sorted(ZoomMagnification4005));
static_assert(std::ranges::is_sorted(ZoomMagnification4015));

inline constexpr auto PanCalibration4004 = calibration::Calibrate<3, 25>(
    ZoomMagnification4004,
    calibration::WithHalfHeight({3.467048711, 2.725274725}, {7.022857143, 5.407801418}),
    {0.40974212, 0.331501832});

inline constexpr auto PanCalibration4005 = calibration::Calibrate<3, 37>(
    ZoomMagnification4005,
    calibration::WithHalfHeight({14.722857143, 13.531021898}, {29.26, 26.797202797}),
    {0.6, 0.574817518});

/// The 0x4015 family is measured once for each video standard.
struct CalibrationByStandard {
  CalibrationTable<2, 34> lines480;
  CalibrationTable<2, 34> lines576;
};

inline constexpr CalibrationByStandard PanCalibration4015 = {
    calibration::Calibrate<2, 34>(ZoomMagnification4015,
                                  {{{9.571834993, 10.66597077}, {19.05698006, 21.23012552}}},
                                  {0.381223329, 0.427974948}),
    calibration::Calibrate<2, 34>(ZoomMagnification4015,
                                  {{{9.634807418, 8.970642202}, {19.10826211, 17.79790941}}},
                                  {0.37660485, 0.359633028}),
};

}  // namespace karu
