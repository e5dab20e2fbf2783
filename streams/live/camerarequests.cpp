#include "streams/live/camerarequests.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace karu {
namespace {

struct SpeedBand {
  uint32_t upTo;
  uint8_t step;
};

constexpr SpeedBand kPanTiltSteps[] = {{16, 8},  {32, 16}, {49, 27},
                                       {66, 40}, {82, 52}, {UINT32_MAX, 64}};
constexpr SpeedBand kLensSteps[] = {{24, 2}, {49, 4}, {74, 6}, {UINT32_MAX, 8}};

uint8_t StepFor(std::span<const SpeedBand> bands, uint32_t speed) {
  return std::ranges::lower_bound(bands, speed, {}, &SpeedBand::upTo)->step;
}

struct PtzAction {
  uint8_t operation;
  uint8_t first = 0;   ///< The pan direction, or a preset's number.
  uint8_t second = 0;  ///< The tilt direction, or how fast the lens moves.
  uint8_t panStep = 0;
  uint8_t tiltStep = 0;
};

constexpr PtzAction kStop{0x01};
constexpr uint8_t kMove = 0x02;

struct PtzRow {
  uint32_t hostOperation;
  PtzAction action;
  bool takesLensStep = false;
};

/// Every operation that is not listed stops the camera.
constexpr PtzRow kPtzOperations[] = {
    {1, {kMove, 0, 0x08}},    {2, {kMove, 0, 0x10}},    {3, {kMove, 0x04, 0}},
    {4, {kMove, 0x02, 0}},    {5, {kMove, 0x04, 0x08}}, {6, {kMove, 0x02, 0x08}},
    {7, {kMove, 0x04, 0x10}}, {8, {kMove, 0x02, 0x10}}, {9, {0x33, 0, 0x06}},
    {10, {0x34, 0, 0x06}},    {12, {0x36, 0, 0x60}},    {13, {0x35, 0, 0x60}},
    {18, {0x33}, true},       {19, {0x34}, true},
};

Request ToRequest(uint8_t channel, PtzAction action) {
  return {0x61,
          Request::kStreamData,
          {channel, 0, action.operation, action.first, action.second, action.panStep,
           action.tiltStep, 0, 0, 0xFD, 0xFF, 0x3F}};
}

struct MenuKey {
  uint32_t hostKey;
  uint8_t recorderKey;
  uint8_t recorderValue;
  uint8_t cameraGroup;
  uint8_t cameraKey;
};

/// The last row also stands for every key that is not listed.
constexpr MenuKey kMenuKeys[] = {
    {1, 12, 6, 0xA0, 2}, {2, 13, 6, 0xA0, 3}, {3, 11, 6, 0xA0, 4}, {4, 10, 6, 0xA0, 5},
    {5, 7, 0, 0xA0, 1},  {6, 6, 0, 0xA0, 7},  {8, 8, 0, 0xA0, 8},  {7, 9, 0, 5, 0},
};

const MenuKey& FindMenuKey(uint32_t key) {
  return *std::ranges::find(std::begin(kMenuKeys), std::end(kMenuKeys) - 1, key, &MenuKey::hostKey);
}

}  // namespace

Request VideoProfileRequest(DeviceType camera, uint32_t stream) {
  constexpr uint8_t kUnchanged = 0xFF;
  constexpr uint8_t kSecondHalf = 2;
  constexpr uint8_t kResolutions[] = {0, 2, 3};
  const uint8_t half = stream >= camera.ProfileStreams() / 2U ? kSecondHalf : kUnchanged;
  const uint8_t resolution =
      camera.IsSixStreamCamera() ? kResolutions[stream % std::size(kResolutions)] : kUnchanged;
  return {0x51, Request::kCommand, {1, 0, half, resolution, kUnchanged, kUnchanged, kUnchanged, 0}};
}

std::optional<Request> PtzRequest(uint8_t channel, uint32_t operation, uint32_t speed) {
  if (operation >= 15 && operation <= 17) return std::nullopt;
  const PtzRow* row = std::ranges::find(kPtzOperations, operation, &PtzRow::hostOperation);
  if (row == std::end(kPtzOperations)) return ToRequest(channel, kStop);

  PtzAction action = row->action;
  if (row->takesLensStep) action.second = StepFor(kLensSteps, speed);
  if (action.operation == kMove) {
    if (action.first != 0) action.panStep = StepFor(kPanTiltSteps, speed);
    if (action.second != 0) action.tiltStep = StepFor(kPanTiltSteps, speed);
  }
  return ToRequest(channel, action);
}

Request HptzMoveRequest(uint8_t channel, HptzKind kind, uint8_t number) {
  if (kind == HPTZ_SCAN) return ToRequest(channel, {kStartScan, number});
  return ToRequest(channel, {kind == HPTZ_AUTOPAN ? kStartAutopan : kGoToPreset, number});
}

Request HptzEditRequest(uint8_t channel, HptzKind kind, PresetOperation operation, uint8_t number) {
  return ToRequest(channel, kind == HPTZ_PRESET ? PtzAction{operation, number} : kStop);
}

Request CameraMenuRequest(uint8_t channel, uint32_t key) {
  const MenuKey& row = FindMenuKey(key);
  return {0x65,
          Request::kStreamData,
          {static_cast<uint8_t>(channel - 1), 0, row.recorderKey, row.recorderValue}};
}

Request CameraMenuDirectRequest(DeviceType camera, uint32_t key) {
  // These models have one key for both.
  const bool sharesKey = key == 6 && (camera.code == 0x4001 || camera.IsTwoStreamCamera());
  const MenuKey& row = FindMenuKey(sharesKey ? 5 : key);
  return {0x35, Request::kStreamData, {0, 0, row.cameraGroup, row.cameraKey, 0, 0, 0, 0}};
}

Request PositionRequest(uint8_t channel, PositionOperation operation, CameraPosition position) {
  constexpr Field<uint8_t> kChannel{0};
  constexpr Field<uint8_t> kOperation{2};
  constexpr Field<uint16_t> kPan{3};
  constexpr Field<uint16_t> kTilt{5};
  constexpr Field<uint16_t> kZoom{7};
  constexpr Field<uint8_t> kTrailer{11};
  Request request{0x5D, Request::kStreamData, Bytes(kTrailer.End())};
  ByteWriter(request.data)
      .Set(kChannel, channel)
      .Set(kOperation, operation)
      .Set(kPan, position.pan)
      .Set(kTilt, position.tilt)
      .Set(kZoom, position.zoom)
      .Set(kTrailer, 0xFF);
  return request;
}

}  // namespace karu
