// The requests of a live session. Channels are counted from 1 here, except where said.
#pragma once

#include <cstdint>
#include <optional>

#include "karu/control.h"
#include "streams/live/areazoom.h"
#include "wire/devicetype.h"
#include "wire/packet.h"

namespace karu {

/// Each stream of a camera, counted from 0, has one fixed profile.
Request VideoProfileRequest(DeviceType camera, uint32_t stream);

/// The host's operation that stops the camera and asks where it stands.
constexpr uint32_t kPtzStopAndReport = 11;

/// Nothing for an operation that is not supported.
std::optional<Request> PtzRequest(uint8_t channel, uint32_t operation, uint32_t speed);

/// The operations of a PTZ request, which its reply repeats, that concern presets.
enum PresetOperation : uint8_t {
  kGoToPreset = 0x0F,
  kStartScan = 0x26,
  kStartAutopan = 0x3C,
  kStorePreset = 0x3D,
  kDeletePreset = 0x65,
};

/// As the number of a preset to delete.
constexpr uint8_t kAllPresets = 0xF1;

Request HptzMoveRequest(uint8_t channel, HptzKind kind, uint8_t number);

/// Only presets can be stored or deleted; for any other kind this stops the camera.
Request HptzEditRequest(uint8_t channel, HptzKind kind, PresetOperation operation, uint8_t number);

/// Through a recorder or video server, and straight to a camera.
Request CameraMenuRequest(uint8_t channel, uint32_t key);
Request CameraMenuDirectRequest(DeviceType camera, uint32_t key);

/// What a position request, or its reply, is about.
enum PositionOperation : uint8_t { kPositionQuery = 2, kPositionMove = 3, kMovementStarted = 5 };

Request PositionRequest(uint8_t channel, PositionOperation operation, CameraPosition position = {});

}  // namespace karu
