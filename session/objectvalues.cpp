#include "session/objectvalues.h"

#include <algorithm>

namespace karu {
namespace {

struct CameraValues {
  uint16_t code;
  uint32_t capabilities;
  uint32_t channelA;
  uint32_t streamA;
  uint32_t streamG;
};

constexpr CameraValues kCameraValues[] = {
    {0x4001, 0x39, 0x145F90, 0x145F90, 0x21084211},
    {0x4002, 0x39, 0xD55F90, 0x145F90, 0x21084211},
    {0x4003, 0x39, 0xD55F90, 0x145F90, 0x21084211},
    {0x4004, 0x2000039, 0xD55F90, 0xD55F90, 0x21084211},
    {0x4005, 0x39, 0xD55F90, 0xD55F90, 0x21084211},
    {0x4011, 0x39, 0x145F90, 0x145F90, 0x21084211},
    {0x4012, 0x39, 0x80, 0x80, 0x21084211},
    {0x4013, 0x39, 0x80, 0x80, 0x21084211},
    {0x4014, 0x19, 0x145F10, 0x145F10, 0x21084213},
    {0x4015, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
    {0x4016, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
    {0x4017, 0x2000039, 0xF55F10, 0xF55F10, 0x21084213},
    {0x4018, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
    {0x4019, 0x2000039, 0xF55F10, 0xF55F10, 0x21084213},
    {0x401A, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
    {0x401B, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
};

constexpr const CameraValues* FindCameraValues(const Model& model) {
  return std::ranges::find(kCameraValues, model.type.code, &CameraValues::code);
}

static_assert(std::ranges::all_of(ModelTable,
                                  [](const Model& model) {
                                    return !model.type.IsTypeCamera() ||
                                           FindCameraValues(model) != std::end(kCameraValues);
                                  }),
              "every camera in the ModelTable needs a row in kCameraValues");

qavObject CameraChannel(const Model& model) {
  const CameraValues& camera = *FindCameraValues(model);
  const bool isLater = model.objects == ObjectTemplate::kCamera2;
  return {.nCapabilities = camera.capabilities,
          .nValueA = camera.channelA,
          .nValueB = isLater ? 0x100006U : 0x80006U,
          .nValueC = isLater ? 0x100000U : 0x80000U,
          .bValueI = 8,
          .bValueJ = 16,
          .bValueK = 1,
          .bValueL = isLater ? uint8_t{12} : uint8_t{11},
          .nValueM = 2000};
}

constexpr qavObject kVideoServerChannel = {.nCapabilities = 0x39,
                                           .nValueA = 0x145F90,
                                           .nValueB = 0x80044,
                                           .nValueC = 0x80000,
                                           .nValueF = 0x16,
                                           .nValueG = 0x3FFFFFFF,
                                           .nValueH = 0x7C,
                                           .bValueI = 8,
                                           .bValueJ = 16,
                                           .bValueK = 1,
                                           .bValueL = 11,
                                           .nValueM = 2000};

constexpr uint32_t If(bool granted, uint32_t bits) { return granted ? bits : 0; }

qavObject RecorderChannel(LoginFlags flags) {
  return {.nCapabilities = 0x4009 | If(flags[0], 0x2) | If(flags[1], 0x10) | If(flags[2], 0x20) |
                           If(flags[3], 0x1000),
          .nValueA = If(flags[2], 0xCF90),
          .nValueB = 0x400044,
          .nValueC = 0x400000,
          .nValueD = If(flags[0], 0xD),
          .nValueE = If(flags[0], 0xF0F),
          .nValueF = 0x16,
          .nValueG = 0x3FFFFFFF,
          .nValueH = 0x7C,
          .bValueI = 8,
          .bValueJ = 16,
          .bValueK = 1,
          .bValueL = 14,
          .nValueM = 2048};
}

qavObject NetworkRecorderChannel(DeviceType type, LoginFlags flags) {
  if (type.code == 0x8101 || type.code == 0x8103) flags[0] = true;
  return {.nCapabilities = 0x402B | If(flags[3], 0x1000),
          .nValueA = If(flags[2], 0xFE5F90),
          .nValueB = 0x80006,
          .nValueC = 0x180000,
          .nValueD = If(flags[0], 0xD),
          .nValueE = If(flags[0], 0xF0F),
          .nValueF = 0x16,
          .nValueG = 0x3FFFFFFF,
          .nValueH = 0x7C};
}

}  // namespace

qavObject DeviceValues(const Model& model) {
  if (model.type.IsTypeVideoServer()) return {.nValueC = 0x80000};
  if (model.type.IsTypeDvr()) return {.nValueC = 0x400000};
  if (model.type.IsTypeNvr()) return {.nCapabilities = 0x300, .nValueC = 0x180000};
  return {};
}

qavObject ChannelValues(const Model& model, LoginFlags loginFlags) {
  if (model.type.IsTypeVideoServer()) return kVideoServerChannel;
  if (model.type.IsTypeDvr()) return RecorderChannel(loginFlags);
  if (model.type.IsTypeNvr()) return NetworkRecorderChannel(model.type, loginFlags);
  return CameraChannel(model);
}

qavObject StreamValues(const Model& model) {
  const CameraValues& camera = *FindCameraValues(model);
  qavObject stream = CameraChannel(model);
  stream.nValueA = camera.streamA;
  stream.nValueF = 0x1A;
  stream.nValueG = camera.streamG;
  stream.nValueH = 0x7C;
  return stream;
}

}  // namespace karu
