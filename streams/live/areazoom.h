// Turns a rectangle drawn on the live picture into the position at which it fills the view.
#pragma once

#include <cstdint>

#include "karu/control.h"
#include "streams/pictureformat.h"
#include "wire/devicetype.h"

namespace karu {

/// In the camera's own units.
struct CameraPosition {
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 0;
};

/// What an area zoom starts from.
struct AreaZoomStart {
  CameraPosition current;     ///< As last reported by the camera.
  int32_t directionFlag = 0;  ///< From the same report.
  int32_t invertFlag = 0;     ///< From the same report.
  int32_t zoomTarget = 0;     ///< Where the area zoom before this one went.
};

struct AreaZoomMove {
  CameraPosition from;  ///< The current position; type 0x4005 wraps or limits it.
  CameraPosition to;
};

/// The screen's width and height are not 0.
AreaZoomMove PlanAreaZoom(DeviceType type, const AreaZoomBlock& area, PictureFormat picture,
                          const AreaZoomStart& start);

}  // namespace karu
