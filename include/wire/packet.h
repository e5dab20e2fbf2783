// The packets of the control and media connections.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wire/bytes.h"

namespace karu {

/// The 12 bytes at the head of every packet, in both directions.
struct PacketHeader {
  static constexpr size_t kSize = 12;
  static constexpr std::array<uint8_t, 4> kMagicBytes = {'K', 'X', 'M', 'T'};

  static constexpr Field<std::array<uint8_t, 4>> kMagic{0};
  static constexpr Field<uint8_t> kChannel{4};
  static constexpr Field<uint8_t> kFlagByte{5};
  static constexpr Field<uint16_t> kHeaderLength{6};
  static constexpr Field<uint8_t> kFlags{8};
  static constexpr Field<uint8_t> kCode{9};
  static constexpr Field<uint8_t> kSequence{10};
  static constexpr Field<uint8_t> kSessionByte{11};

  /// Follows the header of a control packet that has kHasPayload, and counts its own two bytes.
  static constexpr Field<uint16_t> kPayloadLength{12};

  // The bits of `flags`.
  static constexpr uint8_t kHasPayload = 0x01;
  static constexpr uint8_t kLastOfFrame = 0x10;
  static constexpr uint8_t kMedia = 0x20;

  bool hasMagic;
  uint8_t flagByte;
  uint16_t headerLength;  ///< On the media connection, the length of the whole packet.
  uint8_t flags;
  uint8_t code;
  uint8_t sequence;  ///< Within a frame; network recorders only.

  static constexpr PacketHeader Read(ByteSpan bytes) {
    const ByteReader in(bytes);
    return {.hasMagic = in[kMagic] == kMagicBytes,
            .flagByte = in[kFlagByte],
            .headerLength = in[kHeaderLength],
            .flags = in[kFlags],
            .code = in[kCode],
            .sequence = Bits(in[kSequence], 0, 7)};
  }
};

/// What a session stamps on each of its requests.
struct SessionTag {
  uint8_t channel = 0;      ///< 0 outside live sessions.
  uint8_t flagByte = 0;     ///< From the login reply.
  uint8_t sessionByte = 0;  ///< From the login reply.
};

/// A request before a session has put its header on it. The reply has the request's code + 1.
struct Request {
  // The three values of `flags` that the devices expect.
  static constexpr uint8_t kHeaderOnly = 0x18;
  static constexpr uint8_t kCommand = 0x19;
  static constexpr uint8_t kStreamData = 0x11;  ///< Camera control and audio.

  static constexpr size_t kMaxData = UINT16_MAX - sizeof(uint16_t);

  uint8_t code;
  uint8_t flags;
  Bytes data;  ///< What follows the payload length; at most kMaxData bytes.
};

inline void BuildHeader(ByteWriter& out, uint8_t code, uint8_t flags, SessionTag tag) {
  out.Set(PacketHeader::kMagic, PacketHeader::kMagicBytes)
      .Set(PacketHeader::kChannel, tag.channel)
      .Set(PacketHeader::kFlagByte, tag.flagByte | Bits(tag.channel, 0, 4))
      .Set(PacketHeader::kHeaderLength, PacketHeader::kSize)
      .Set(PacketHeader::kFlags, flags)
      .Set(PacketHeader::kCode, code)
      .Set(PacketHeader::kSessionByte, tag.sessionByte);
}

inline Bytes BuildPacket(const Request& request, SessionTag tag) {
  const bool hasPayload = (request.flags & PacketHeader::kHasPayload) != 0;
  const size_t dataOffset = hasPayload ? PacketHeader::kPayloadLength.End() : PacketHeader::kSize;
  Bytes packet(dataOffset + request.data.size());
  ByteWriter out(packet);
  BuildHeader(out, request.code, request.flags, tag);
  if (hasPayload) out.Set(PacketHeader::kPayloadLength, packet.size() - PacketHeader::kSize);
  std::ranges::copy(request.data, std::span(packet).subspan(dataOffset).begin());
  return packet;
}

}  // namespace karu
