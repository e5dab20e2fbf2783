#include "streams/pictureformat.h"

namespace karu {
namespace {

struct Resolution {
  uint8_t index;
  uint32_t width;
  uint32_t height480;
  uint32_t height576;
};

constexpr Resolution kResolutions[] = {
    {0, 704, 480, 576},   {1, 704, 240, 288},  {2, 352, 240, 288},  {3, 176, 128, 144},
    {19, 1280, 720, 720}, {20, 704, 480, 576}, {21, 352, 240, 288}, {22, 1280, 960, 960},
    {23, 704, 480, 576},  {24, 352, 240, 288},
};

constexpr NvrResolution kNvrResolutions[] = {
    {{0, true}, {704, 480}},     {{1, true}, {704, 240}},     {{2, true}, {352, 240}},
    {{3, true}, {176, 128}},     {{4, false}, {704, 576}},    {{5, false}, {704, 288}},
    {{6, false}, {352, 288}},    {{7, false}, {176, 144}},    {{17, true}, {720, 480}},
    {{18, false}, {720, 576}},   {{19, false}, {1280, 720}},  {{20, false}, {704, 480}},
    {{21, false}, {352, 240}},   {{22, false}, {1280, 960}},  {{23, false}, {704, 480}},
    {{24, false}, {352, 240}},   {{25, false}, {1366, 768}},  {{26, false}, {1920, 1080}},
    {{33, false}, {320, 240}},   {{34, false}, {640, 480}},   {{35, false}, {800, 600}},
    {{36, false}, {1024, 768}},  {{37, false}, {1280, 1024}}, {{38, false}, {1600, 1200}},
    {{39, false}, {2048, 1536}}, {{40, false}, {2560, 1600}}, {{41, false}, {2560, 2048}},
    {{42, false}, {3200, 2048}}, {{43, false}, {3200, 2400}},
};

}  // namespace

std::optional<PictureSize> FindPictureSize(PictureFormat format) {
  for (const Resolution& row : kResolutions) {
    if (row.index == format.resolutionIndex) {
      return PictureSize{row.width, format.videoStandard ? row.height480 : row.height576};
    }
  }
  return std::nullopt;
}

std::optional<NvrResolution> FindNvrResolution(uint8_t resolutionIndex) {
  for (const NvrResolution& row : kNvrResolutions) {
    if (row.format.resolutionIndex == resolutionIndex) return row;
  }
  return std::nullopt;
}

}  // namespace karu
