/*
 * Decodes the fixed header at the front of a device's frame into plain fields. Read takes each
 * value from a constant offset and splits the packed bytes 8 to 11 into bit fields. It compares no
 * length itself; CFrameParser::Parse does that before the call.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/bytes.h"

namespace karu {

/// The 40 bytes that a device puts before the data of every frame.
struct FrameHeader {
  // The size on the wire, not sizeof(FrameHeader), since Read spreads packed bits over fields of
  // their own.
  static constexpr size_t kSize = 40;

  // The device's claim, which Parse compares with the bytes that came.
  uint32_t dataSize;
  uint32_t second;  ///< Since 1970; on some models in the device's local time.
  uint8_t channel;
  uint8_t kind;
  uint8_t frameType;
  bool is480Lines;
  uint8_t resolutionIndex;  ///< For the older codecs.
  uint8_t fps;
  bool videoLoss;
  bool statusBit5;
  bool statusBit4;
  // Four bits, so 0 to 15, which is why it can index a table of 16 unchecked.
  uint8_t codec;
  uint32_t tick;
  uint8_t resolutionOrRate;
  int8_t nvrChannel;

  static constexpr uint8_t kVideo = 0;
  static constexpr uint8_t kAudio = 1;

  // A byte 8 of 0x35, for example, means channel 3, kind 1 (audio) and frame type 1.
  static constexpr FrameHeader Read(ByteSpan frame) {
    constexpr Field<uint32_t> kDataSize{0};
    constexpr Field<uint32_t> kSecond{4};
    constexpr Field<uint8_t> kChannelKindType{8};
    constexpr Field<uint8_t> kFormat{9};
    constexpr Field<uint8_t> kStatus{10};
    constexpr Field<uint8_t> kCodec{11};
    constexpr Field<uint32_t> kTick{12};
    constexpr Field<uint8_t> kResolutionOrRate{16};
    constexpr Field<int8_t> kNvrChannel{18};
    const ByteReader in(frame);
    return {.dataSize = in[kDataSize],
            .second = in[kSecond],
            .channel = Bits(in[kChannelKindType], 4, 4),
            .kind = Bits(in[kChannelKindType], 2, 2),
            .frameType = Bits(in[kChannelKindType], 0, 2),
            .is480Lines = Bits(in[kFormat], 7, 1) == 0,
            .resolutionIndex = Bits(in[kFormat], 5, 2),
            .fps = Bits(in[kFormat], 0, 5),
            .videoLoss = Bits(in[kStatus], 6, 1) != 0,
            .statusBit5 = Bits(in[kStatus], 5, 1) != 0,
            .statusBit4 = Bits(in[kStatus], 4, 1) != 0,
            .codec = Bits(in[kCodec], 0, 4),
            .tick = in[kTick],
            .resolutionOrRate = in[kResolutionOrRate],
            .nvrChannel = in[kNvrChannel]};
  }
};

}  // namespace karu
