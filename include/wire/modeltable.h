#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "wire/devicetype.h"

namespace karu {

/// Which records a model's object list is made of.
enum class ObjectTemplate : uint8_t {
  kNone,  ///< Known to discovery only.
  kVideoServer,
  kCamera1,
  kCamera2,
  kRecorder,
  kRecorderWideTitles,  ///< Two bytes for each character of a channel title.
  kNetworkRecorder,
};

struct Model {
  DeviceType type;
  std::string_view text;
  ObjectTemplate objects;
};

/// The texts are distinct, because IP install finds a code by its text.
inline constexpr Model ModelTable[] = {
    {{0x2001}, "KWG-201", ObjectTemplate::kVideoServer},
    {{0x2002}, "KWG-202", ObjectTemplate::kVideoServer},
    {{0x4001}, "KWB-401", ObjectTemplate::kCamera1},
    {{0x4002}, "KWX-402", ObjectTemplate::kCamera1},
    {{0x4003}, "KWX-403", ObjectTemplate::kCamera1},
    {{0x4004}, "KWX-404", ObjectTemplate::kCamera1},
    {{0x4005}, "KWX-405", ObjectTemplate::kCamera1},
    {{0x4011}, "KWB-411", ObjectTemplate::kCamera2},
    {{0x4012}, "KWF-412", ObjectTemplate::kCamera2},
    {{0x4013}, "KWF-413", ObjectTemplate::kCamera2},
    {{0x4014}, "KWB-414", ObjectTemplate::kCamera2},
    {{0x4015}, "KWX-415", ObjectTemplate::kCamera2},
    {{0x4016}, "KWX-416", ObjectTemplate::kCamera2},
    {{0x4017}, "KWX-417", ObjectTemplate::kCamera2},
    {{0x4018}, "KWX-418", ObjectTemplate::kCamera2},
    {{0x4019}, "KWX-419", ObjectTemplate::kCamera2},
    {{0x401A}, "KWX-41A", ObjectTemplate::kCamera2},
    {{0x401B}, "KWH-41B", ObjectTemplate::kCamera2},
    {{0x8001}, "HJL-801", ObjectTemplate::kRecorderWideTitles},
    {{0x8002}, "HJL-802", ObjectTemplate::kNone},
    {{0x8003}, "HJL-803", ObjectTemplate::kRecorderWideTitles},
    {{0x8004}, "HJL-804", ObjectTemplate::kRecorderWideTitles},
    {{0x8011}, "HJL-811", ObjectTemplate::kRecorder},
    {{0x8101}, "VYQ-901", ObjectTemplate::kNetworkRecorder},
    {{0x8102}, "VYQ-902", ObjectTemplate::kNetworkRecorder},
    {{0x8103}, "VYM-903", ObjectTemplate::kNetworkRecorder},
    {{0x8104}, "VYM-904", ObjectTemplate::kNetworkRecorder},
};

/// Null when the table has no such row.
constexpr const Model* FindModel(DeviceType type) {
  const auto* row =
      std::ranges::find(ModelTable, type.code, [](const Model& model) { return model.type.code; });
  return row == std::end(ModelTable) ? nullptr : row;
}

constexpr const Model* FindModel(std::string_view text) {
  const auto* row = std::ranges::find(ModelTable, text, &Model::text);
  return row == std::end(ModelTable) ? nullptr : row;
}

}  // namespace karu
