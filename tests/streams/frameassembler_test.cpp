#include "streams/frameassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/packets.h"
#include "tests/support/process.h"

namespace karu::test {
namespace {

using Outcome = CFrameAssembler::Outcome;

const std::string kBadSize = "[KARU Error] Invalid Packet Size! (MediaSession)\n";
const std::string kBadCode = "[KARU Error] Invalid Slice Packet Payload! (MediaSession) [here]\n";
const std::string kTooLarge = "[KARU Error] Frame Too Large! (MediaSession) [here]\n";

std::string Gap(int expected, int current) {
  return "[KARU Error] VYQ/VYM invalid Packet Sequence! [Expect:" + std::to_string(expected) +
         ", Current:" + std::to_string(current) + "]\n";
}

struct Assembled {
  std::vector<Bytes> frames;
  std::string log;
  bool outOfStep = false;
};

Assembled Assemble(uint16_t model, ByteSpan wire, size_t cut) {
  const CLogCapture log;
  CFrameAssembler assembler("here");
  Assembled result;
  for (size_t offset = 0; offset < wire.size() && !result.outOfStep; offset += cut) {
    ByteSpan piece = wire.subspan(offset, std::min(cut, wire.size() - offset));
    while (!piece.empty() && !result.outOfStep) {
      const Outcome outcome = assembler.Feed(piece, {model});
      const ByteSpan frame = assembler.Frame().Frame();
      if (outcome == Outcome::kFrame) result.frames.emplace_back(frame.begin(), frame.end());
      result.outOfStep = outcome == Outcome::kOutOfStep;
    }
  }
  result.log = log.Text();
  return result;
}

Bytes Whole(const Bytes& frame, size_t payload = 1400) {
  return MediaPackets(0x12, frame, payload);
}
Bytes Piece(uint8_t sequence, size_t size = 100, uint8_t code = 0x12) {
  return MediaPacket(code, Pattern(size, sequence), false, sequence);
}
Bytes Last(size_t size = 100, uint8_t code = 0x12) {
  return MediaPacket(code, Pattern(size, 9), true);
}

Bytes With(Bytes packet, size_t offset, const Bytes& bytes) {
  Put(packet, offset, bytes);
  return packet;
}

TEST(FrameAssemblerTest, TheFramesDoNotDependOnHowTheBytesAreCut) {
  // The last frame holds what looks like a packet, and ends with a packet that is only a header.
  const std::vector<Bytes> frames = {Pattern(1400, 1), Pattern(1401, 2), {}, Pattern(1, 3), Last()};
  const Bytes wire =
      Join(Whole(frames[0]), MediaPackets(0x22, frames[1]), Whole(frames[2]),
           MediaPackets(0x24, frames[3]), MediaPacket(0x12, frames[4], false), Last(0));
  for (const uint16_t model : {kDvr, kDvr8011, kNvr}) {
    for (const size_t cut : {1U, 2U, 5U, 11U, 12U, 13U, 1411U, 1412U, 1413U, 1423U, 1424U, 4096U}) {
      const Assembled got = Assemble(model, wire, cut);
      EXPECT_EQ(got.frames, frames) << "model " << model << ", cut " << cut;
      EXPECT_EQ(got.log, "");
    }
  }
}

TEST(FrameAssemblerTest, AcceptsUpToEachModelsLimits) {
  const struct {
    const char* what;
    uint16_t model;
    size_t frameSize;
    size_t payload;
  } kCases[] = {
      {"the largest frame", kDvr, 0x80000, 1400},
      {"a network recorder's, whose numbers wrap many times", kNvr, 0x300000, 1400},
      {"a packet whose low 16 bits of length are 0", kDvr8011, 0x10000 - 12, 0x10000},
      {"the largest packet", kDvr8011, 0x80000 - 12, 0x80000},
      {"the largest frame in long packets", kDvr8011, 0x80000, 70'000},
  };
  for (const auto& each : kCases) {
    const Bytes frame = Pattern(each.frameSize);
    const Assembled got = Assemble(each.model, Whole(frame, each.payload), 4096);
    EXPECT_TRUE(got.frames == std::vector<Bytes>{frame}) << each.what;
    EXPECT_EQ(got.log, "") << each.what;
  }
}

TEST(FrameAssemblerTest, IgnoresTheFieldsThatAModelDoesNotUse) {
  const struct {
    const char* what;
    uint16_t model;
    Bytes wire;
  } kCases[] = {
      {"a DVR's numbers", kDvr, Join(With(Piece(0), 10, {7}), Last())},
      {"a DVR's flag byte", kDvr, Join(With(Piece(0), 5, {0x3F}), Last())},
      {"the high bits of the flag byte", kDvr8011, Join(With(Piece(0), 5, {0xF0}), Last())},
      {"the high bit of the number", kNvr, Join(With(Piece(0), 10, {0x80}), Last())},
      {"the last packet's number", kNvr, Join(Piece(0), With(Last(), 10, {55}))},
  };
  for (const auto& each : kCases) {
    EXPECT_EQ(Assemble(each.model, each.wire, 4096).frames,
              std::vector<Bytes>{Join(Pattern(100, 0), Pattern(100, 9))})
        << each.what;
  }
}

TEST(FrameAssemblerTest, ADamagedFrameIsDroppedWholeAndItsNeighboursArrive) {
  const Bytes headerOf11 = With(Piece(1, 0), 6, {11, 0});
  std::vector<Bytes> long130 = MediaPacketList(0x12, Pattern(130), 1);
  long130[128][10] = 1;
  Bytes badWrap;
  for (const Bytes& packet : long130) badWrap = Join(badWrap, packet);

  const struct {
    const char* what;
    uint16_t model;
    Bytes damaged;
    std::string log;
  } kCases[] = {
      {"first packet too long", kDvr, Join(Piece(0, 1401), Piece(1), Last()), kBadSize},
      {"middle packet too long", kNvr, Join(Piece(0), Piece(1, 9000), Piece(2), Last()), kBadSize},
      {"last packet too long", kDvr, Join(Piece(0), Last(1401)), kBadSize},
      {"a length that lies", kDvr, Join(With(Piece(0), 6, {0xFF, 0xFF}), Last()), kBadSize},
      {"a length of 0", kDvr, Join(Piece(0), With(Piece(1, 1400), 6, {0, 0}), Last()), kBadSize},
      {"a length of 11", kDvr8011, Join(Piece(0), headerOf11, Last()), kBadSize},
      {"a long packet too long", kDvr8011, Last(0x80000 - 11), kBadSize},
      {"unknown code first", kDvr, Join(Piece(0, 100, 0x13), Piece(1), Last()), kBadCode},
      {"unknown code inside", kDvr, Join(Piece(0), Piece(1, 100, 0x13), Last()), kBadCode},
      {"a whole stranger inside", kDvr, Join(Piece(0), Last(4, 0x7E), Piece(1), Last()), kBadCode},
      {"a whole stranger between", kNvr, Last(4, 0x13), kBadCode},
      {"a gap", kNvr, Join(Piece(0), Piece(2), Piece(3), Last()), Gap(1, 2)},
      {"a gap, then numbers from 0", kNvr, Join(Piece(0), Piece(5), Piece(0), Last()), Gap(1, 5)},
      {"no first packet", kNvr, Join(Piece(1), Piece(2), Last()), Gap(0, 1)},
      {"a repeat", kNvr, Join(Piece(0), Piece(1), Piece(1), Last()), Gap(2, 1)},
      {"a gap at the wrap", kNvr, badWrap, Gap(128, 1)},
      {"one byte too large", kDvr, Whole(Pattern(0x80001)), kTooLarge},
      {"far too large", kDvr8011, Whole(Pattern(0x110000), 0x20000), kTooLarge},
      {"too large for a network recorder", kNvr, Whole(Pattern(0x300001)), kTooLarge},
  };
  const std::vector<Bytes> neighbours = {Pattern(3000, 1), Pattern(3000, 2)};
  for (const auto& each : kCases) {
    const Bytes wire = Join(Whole(neighbours[0]), each.damaged, Whole(neighbours[1]));
    for (const size_t cut : {wire.size() < 0x10000 ? size_t{1} : size_t{1000}, wire.size()}) {
      SCOPED_TRACE(testing::Message() << each.what << ", cut " << cut);
      const Assembled got = Assemble(each.model, wire, cut);
      EXPECT_TRUE(got.frames == neighbours) << got.frames.size() << " frames";
      EXPECT_EQ(got.log, each.log);
    }
  }
}

TEST(FrameAssemblerTest, BytesThatAreNoPacketCallForANewConnection) {
  const Bytes good = Pattern(10);
  for (const Bytes& bad : {
           With(Last(), 3, {'U'}), Join(Piece(0), Bytes{0}),
           With(Piece(0), 6, {50, 0}),                    // Ends before its bytes do.
           Join(With(Piece(0), 6, {0, 0}), Bytes(2000)),  // The search for a header has an end.
           Join(Last(1401), Last(0, 0x13), Bytes{0}),     // And is over with the first it finds.
       }) {
    for (const size_t cut : {1U, 4096U}) {
      const Assembled got = Assemble(kDvr, Join(Whole(good), bad, Whole(good)), cut);
      EXPECT_TRUE(got.outOfStep);
      EXPECT_EQ(got.frames, std::vector<Bytes>{good});
    }
  }
}

}  // namespace
}  // namespace karu::test
