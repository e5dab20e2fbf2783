// From the resolution codes in a frame header to pixels.
#pragma once

#include <cstdint>
#include <optional>

namespace karu {

struct PictureFormat {
  uint8_t resolutionIndex = 0;
  bool videoStandard = false;  ///< True for the 480-line formats.
};

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

/// Nothing for an index that has no size.
std::optional<PictureSize> FindPictureSize(PictureFormat format);

/// A network recorder numbers its resolutions in its own way, which also settles the standard.
struct NvrResolution {
  PictureFormat format;
  PictureSize size;
};

std::optional<NvrResolution> FindNvrResolution(uint8_t resolutionIndex);

}  // namespace karu
