/*
 * Feeds hand-built frames, a 40-byte header with data behind it, to the frame parser and checks
 * the records, channel, status, time and log messages that come back. A Stream holds one parser
 * together with what is passed in beside each frame: the stream kind, device model, camera type,
 * clock and channel ids. Its buffer is refilled for each frame while its parser lives on, so the
 * tests of remembered picture sizes and running clocks depend on the order of their frames.
 * Several others build a new Stream per case to start without such memory.
 */
#include "streams/frameparser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/packets.h"
#include "tests/support/process.h"

namespace karu::test {
namespace {

using Size = std::pair<uint32_t, uint32_t>;

constexpr MediaStreamKind kStreams[] = {STREAM_LIVE, STREAM_SEARCH, STREAM_BACKUP};

/// A parser with all that it is told about its stream. Every channel but 13 is wanted.
struct Stream {
  // Fills the ids of channels 0 to 63. An id of 0 makes the parser refuse the channel, which the
  // refusal cases provoke with channel 13, and any other channel here gets the nonzero 100.
  // Channel 64 is the first without an entry.
  Stream(MediaStreamKind streamKind, uint16_t deviceModel) : kind(streamKind), model(deviceModel) {
    for (uint32_t channel = 0; channel < 64; ++channel) ids.Set(channel, channel == 13 ? 0 : 100);
  }

  // Empties the buffer but keeps the parser, so the picture size and the clocks carry over from
  // one call to the next. The 5 is the channel that some live cameras' frames are reported under
  // in place of the one in their header. The other values are read afresh at each call, so a test
  // may change clock, paused or cameraType between two frames.
  ParsedFrame Parse(ByteSpan bytes) {
    buffer.Clear();
    buffer.Append(bytes);
    return parser.Parse(buffer, {kind, {model}, {cameraType}, 5, paused, clock, ids});
  }
  ParsedFrame Parse(const Frame& frame) { return Parse(FrameBytes(frame)); }

  // Returns a copy of the record alone, without the data behind it, so it stays usable when the
  // next Parse refills the buffer. Throwing makes gtest fail the test where a missing record would
  // otherwise be read through a null pointer.
  VideoFrameRecord Video(const Frame& frame) {
    const ParsedFrame parsed = Parse(frame);
    if (parsed.video == nullptr) throw std::runtime_error("no video record");
    return *parsed.video;
  }

  Size SizeOf(const Frame& frame) {
    const VideoFrameRecord record = Video(frame);
    return {record.nWidth, record.nHeight};
  }

  MediaStreamKind kind;
  uint16_t model;
  uint16_t cameraType = 0;
  bool paused = false;
  DeviceClock clock;
  CMediaIdTable ids;
  CFrameBuffer buffer;
  CFrameParser parser;
};

/// The record and the data behind it.
template <typename Record>
Bytes Memory(const Record* record) {
  // A frame without a record gives an empty vector. Otherwise the record and its nDataSize bytes
  // are read in one go, which is valid only while the data directly follows the record in memory.
  if (record == nullptr) return {};
  const auto* first = reinterpret_cast<const uint8_t*>(record);
  return Bytes(first, first + sizeof(Record) + record->nDataSize);
}

class FrameParserTest : public testing::Test {
 protected:
  // Hands over the messages so far and empties the capture, so a loop can compare those of one
  // case without those of the case before.
  std::string TakeLog() {
    std::string text = m_log.Text();
    m_log.Clear();
    return text;
  }

  CLogCapture m_log;
};

// The first four bytes of a frame are its data size: 3 for the video frame, 0x19 = 25 for the
// audio frame. Of the 25 audio bytes the first 22 are cut off, so both records end in the same
// AABBCC. Neither the 0xEE filler of the header nor the trailing 01 02 may appear in a record.
TEST_F(FrameParserTest, RecordsAreExactToTheByte) {
  const Bytes zone = Pattern(172);
  const Bytes unused = Bytes(23, 0xEE);
  for (const MediaStreamKind kind : kStreams) {
    Stream stream(kind, kDvr);
    // A pattern serves better than a real time zone here, because both records must carry these
    // 172 bytes unaltered and in the right place. memcpy does not check the length, so the pattern
    // must never be longer than tzi.
    std::memcpy(&stream.clock.tzi, zone.data(), zone.size());
    const Bytes kindWord = {static_cast<uint8_t>(kind), 0, 0, 0};

    // Two bytes more than the header announces follow each frame.
    const ParsedFrame video = stream.Parse(
        Join(Hex("03000000 11223344 21 D9 DF F3 00000000 09"), unused, Hex("AABBCC 0102")));
    EXPECT_EQ(video.channel, 2U);
    EXPECT_EQ(Memory(video.video),
              Join(Hex("'PLMQVH' 0000 02000000 00000000 28010000"), kindWord,
                   Hex("00000000 40000000 00000000 00000000 03000000 02000000 09 01 0000 19000000"
                       "00000000 01000000 01000000 00000000 00000000 60010000 20010000"),
                   zone, Hex("11223344"), Bytes(36), Hex("AABBCC")));

    const ParsedFrame audio = stream.Parse(Join(Hex("19000000 11223344 34 19 00 03 00000000 00"),
                                                unused, Pattern(22), Hex("AABBCC 0102")));
    EXPECT_EQ(audio.channel, 3U);
    EXPECT_EQ(Memory(audio.audio),
              Join(Hex("'PLMQAH' 0000 02000000 00000000 D8000000"), kindWord,
                   Hex("00000000 00004000 00000000 03000000"), zone, Hex("00000000 AABBCC")));
  }
  // The end record is a header without data: 24 + 20 + 4 + 248 = 296 bytes, which is the 0x128 it
  // states as its own size, just as the video record above does.
  EXPECT_EQ(BytesOf(MakeBackupEndRecord()),
            Join(Hex("'PLMQVH' 0000 02000000 00000000 28010000 20000000"), Bytes(20),
                 Hex("04000000"), Bytes(248)));
}

TEST_F(FrameParserTest, FrameTypesAndOtherKinds) {
  Stream stream(STREAM_SEARCH, kDvr);
  // The told type is the sent one plus 1, modulo 4, so 3 wraps round to 0.
  for (const auto& [sent, told] : {std::pair<uint8_t, uint32_t>{0, 1}, {1, 2}, {2, 3}, {3, 0}}) {
    EXPECT_EQ(stream.Video({.frameType = sent}).nFrameType, told);
  }
  // 0x20 is bit 5 alone, so the neighbouring bit 4 and the video loss must stay 0.
  const VideoFrameRecord marked = stream.Video({.statusBits = 0x20});
  EXPECT_EQ(std::tuple(marked.nVideoLoss, marked.nStatusBit4, marked.nStatusBit5),
            std::tuple(0U, 0U, 1U));
  for (const uint8_t kind : Bytes{2, 3}) {
    // Frames of kinds 2 and 3 are accepted with status 0 and still report their time, though they
    // give no record. Refused frames and those dropped in a pause report no time, so callers can
    // tell them apart.
    const ParsedFrame other = stream.Parse({.kind = kind, .second = 77, .data = Pattern(50)});
    EXPECT_TRUE(other.status == 0 && other.video == nullptr && other.audio == nullptr);
    EXPECT_EQ(other.time, 77U);
  }
}

TEST_F(FrameParserTest, TheCodecSaysWhereTheResolutionStands) {
  // 352 from the format byte, 1280 from byte 16, and 176 from the video frame before.
  const Size kCodecAndWidth[16] = {
      {4, 352}, {4, 352}, {2, 352},  {0x40, 352}, {0, 352},     {0, 352}, {0, 352}, {0, 352},
      {0, 352}, {0, 176}, {4, 1280}, {2, 1280},   {0x40, 1280}, {0, 176}, {0, 176}, {0, 176}};
  Stream stream(STREAM_LIVE, kDvr);
  for (uint8_t nibble = 0; nibble < 16; ++nibble) {
    // Each round first sets the remembered width back to 176, since the round before may have left
    // 352 or 1280. The audio frame then carries resolution 1, which would mean 704. Nibbles 9 and
    // 13 to 15 must still give 176, so sound must not touch the remembered size.
    stream.Parse({.resolution = 3});
    stream.Parse({.kind = Frame::kAudio, .resolution = 1, .data = Pattern(30)});
    // Both sources are filled at once, resolution 2 for 352 and byte 16 for 1280, so the resulting
    // width tells which of them was used.
    const VideoFrameRecord record = stream.Video({.codec = nibble, .resolution = 2, .byte16 = 19});
    EXPECT_EQ(Size(record.nCodec, record.nWidth), kCodecAndWidth[nibble]) << int{nibble};
  }
}

TEST_F(FrameParserTest, PictureSizes) {
  const struct {
    uint8_t index;
    Size lines480;
    Size lines576;
    Size nvr;
    // Stays false in rows that leave it out. For kNvr the index alone settles the standard, so 0
    // counts as 480 lines even when the frame says 576, while for kDvr the frame's own bit is
    // followed.
    bool nvrIs480;
  } kCases[] = {
      {0, {704, 480}, {704, 576}, {704, 480}, true},
      {1, {704, 240}, {704, 288}, {704, 240}, true},
      {2, {352, 240}, {352, 288}, {352, 240}, true},
      {3, {176, 128}, {176, 144}, {176, 128}, true},
      {4, {}, {}, {704, 576}},
      {5, {}, {}, {704, 288}},
      {6, {}, {}, {352, 288}},
      {7, {}, {}, {176, 144}},
      {17, {}, {}, {720, 480}, true},
      {18, {}, {}, {720, 576}},
      {19, {1280, 720}, {1280, 720}, {1280, 720}},
      {20, {704, 480}, {704, 576}, {704, 480}},
      {21, {352, 240}, {352, 288}, {352, 240}},
      {22, {1280, 960}, {1280, 960}, {1280, 960}},
      {23, {704, 480}, {704, 576}, {704, 480}},
      {24, {352, 240}, {352, 288}, {352, 240}},
      {25, {}, {}, {1366, 768}},
      {26, {}, {}, {1920, 1080}},
      {33, {}, {}, {320, 240}},
      {34, {}, {}, {640, 480}},
      {35, {}, {}, {800, 600}},
      {36, {}, {}, {1024, 768}},
      {37, {}, {}, {1280, 1024}},
      {38, {}, {}, {1600, 1200}},
      {39, {}, {}, {2048, 1536}},
      {40, {}, {}, {2560, 1600}},
      {41, {}, {}, {2560, 2048}},
      {42, {}, {}, {3200, 2048}},
      {43, {}, {}, {3200, 2400}},
  };
  // The same two parsers go through all rows, so the rows of 0 x 0 also show that an unknown index
  // clears the size instead of keeping the last one. Index 4 on kDvr, for instance, comes right
  // after 176 x 144.
  Stream dvr(STREAM_LIVE, kDvr);
  Stream nvr(STREAM_BACKUP, kNvr);
  for (const auto& each : kCases) {
    for (const bool lines480 : {true, false}) {
      SCOPED_TRACE(int{each.index});
      // Codec 12 is one of the nibbles that take the size from byte 16.
      const Frame frame{.codec = 12, .lines480 = lines480, .byte16 = each.index};
      EXPECT_EQ(dvr.SizeOf(frame), lines480 ? each.lines480 : each.lines576);
      EXPECT_EQ(dvr.parser.Format().videoStandard, lines480);
      EXPECT_EQ(nvr.SizeOf(frame), each.nvr);
      EXPECT_EQ(nvr.parser.Format().videoStandard, each.nvrIs480);
    }
  }
}

TEST_F(FrameParserTest, PictureSizesOffTheBeatenTrack) {
  // With the default codec, kDvr takes the size from the format byte. Models 0x8100 and 0x81FF
  // count as network recorders and look at byte 16 first, so 26 gives 1920 x 1080, while 0x8200
  // ignores it and gives 704 x 480. An index unknown to kNvr is logged, and then the format byte
  // decides, as with 8. If the codec itself points to byte 16, as 12 does, the size is 0 x 0.
  const struct {
    MediaStreamKind kind;
    uint16_t model;
    Frame frame;
    Size size;
    std::string log;
  } kCases[] = {
      {STREAM_SEARCH, kDvr, {.resolution = 3}, {176, 128}},
      {STREAM_BACKUP, kDvr, {.resolution = 3}, {176, 120}},
      {STREAM_BACKUP, kDvr, {.resolution = 3, .lines480 = false}, {176, 144}},
      {STREAM_LIVE, 0x8100, {.byte16 = 26}, {1920, 1080}},
      {STREAM_LIVE, 0x81FF, {.byte16 = 26}, {1920, 1080}},
      {STREAM_LIVE, 0x8200, {.byte16 = 26}, {704, 480}},
      {STREAM_LIVE,
       kNvr,
       {.resolution = 2, .byte16 = 8},
       {352, 240},
       "[KARU] Wrong NVR Resolution - Live: 8\n"},
      {STREAM_SEARCH,
       kNvr,
       {.codec = 12, .byte16 = 200},
       {},
       "[KARU] Wrong NVR Resolution - Search: 200\n"},
      {STREAM_BACKUP,
       kDvr,
       {.codec = 12, .byte16 = 26},
       {},
       "[KARU] Wrong Resolution, (Not NVR only) - Backup: 26\n"},
  };
  for (const auto& each : kCases) {
    EXPECT_EQ(Stream(each.kind, each.model).SizeOf(each.frame), each.size) << each.model;
    // Rows without a log expect an empty one, so a needless message fails them as well.
    EXPECT_EQ(TakeLog(), each.log);
  }
}

TEST_F(FrameParserTest, FrameRateCodes) {
  const Bytes rates = {0, 1, 4, 5, 10, 15, 19, 20, 25, 31};
  // Rates count in whole steps of five: 19 gets the same 10 as 15, and 4 the same 1 as 0. From 25
  // on the code stays at 15.
  const Bytes byFives = {1, 1, 1, 3, 7, 10, 10, 12, 15, 15};
  // Here a rate must match exactly to get a code of its own. 15 gives 7 and 20 gives 10, but 19
  // between them falls to 15, as do 0, 4 and 25.
  const Bytes oldCamera = {15, 1, 15, 5, 7, 7, 15, 10, 15, 15};
  // Byte 16, which the loop sets to 2, comes back whatever the rate is.
  const Bytes asSent(rates.size(), 2);
  // 0x4013 and 0x401C lie just outside the live models that count in fives, 0x4014 and 0x401B at
  // the two ends. On a live kNvr stream the camera type decides in place of the model, but not on
  // kDvr, nor on kNvr in backup. Model 0x4010 uses the table of exact rates with codec 10 and not
  // with codec 2.
  const struct {
    MediaStreamKind kind;
    uint16_t model;
    uint16_t cameraType;
    uint8_t codec;
    const Bytes& codes;
  } kCases[] = {
      {STREAM_LIVE, 0x4013, 0, 0, asSent},      {STREAM_LIVE, 0x4014, 0, 0, byFives},
      {STREAM_LIVE, 0x401B, 0, 3, byFives},     {STREAM_LIVE, 0x401C, 0, 0, asSent},
      {STREAM_LIVE, kNvr, 0x4014, 3, byFives},  {STREAM_LIVE, kNvr, 0x4001, 0, asSent},
      {STREAM_LIVE, kDvr, 0x4014, 0, asSent},   {STREAM_LIVE, 0x4010, 0, 10, oldCamera},
      {STREAM_LIVE, 0x4010, 0, 2, asSent},      {STREAM_LIVE, 0x4011, 0, 0, asSent},
      {STREAM_SEARCH, 0x4014, 0, 0, asSent},    {STREAM_BACKUP, 0x4014, 0, 0, byFives},
      {STREAM_BACKUP, kNvr, 0x4014, 0, asSent}, {STREAM_BACKUP, 0x4001, 0, 0, asSent},
  };
  for (const auto& each : kCases) {
    Stream stream(each.kind, each.model);
    stream.cameraType = each.cameraType;
    Bytes codes;
    for (const uint8_t fps : rates) {
      codes.push_back(stream.Video({.codec = each.codec, .fps = fps, .byte16 = 2}).bRateCode);
    }
    EXPECT_EQ(codes, each.codes) << "case " << &each - kCases;
  }
  // A sent code of 0 is raised to 1.
  EXPECT_EQ(Stream(STREAM_LIVE, kDvr).Video({.byte16 = 0}).bRateCode, 1);
}

TEST_F(FrameParserTest, WhoseFrameItIs) {
  // Channel 34 reads as 2 in the four bits that all but network recorders use.
  const std::tuple<MediaStreamKind, uint16_t, uint32_t> kCases[] = {
      {STREAM_LIVE, kDvr, 2},     {STREAM_LIVE, kNvr, 34},    {STREAM_SEARCH, kNvr, 34},
      {STREAM_LIVE, 0x4010, 2},   {STREAM_LIVE, 0x4011, 5},   {STREAM_LIVE, 0x4015, 5},
      {STREAM_SEARCH, 0x4015, 2}, {STREAM_BACKUP, 0x4015, 2},
  };
  for (const auto& [kind, model, channel] : kCases) {
    // The 5 is the channel given to the parser by Stream::Parse, not one found in the frame. Live
    // frames of 0x4011 and 0x4015 use it, while 0x4015 in search or backup goes by the header
    // again.
    EXPECT_EQ(Stream(kind, model).Parse({.channel = 34}).channel, channel) << model;
  }
}

TEST_F(FrameParserTest, AudioCodecsAndWhatTheyCutOff) {
  // Nibble 3 means 0x400000 at any of these sizes. With nibble 0 the size decides on kDvr: up to
  // 2110 bytes it is 0x100000, and at 2111 it is 0x80000, which keeps all its data. On kNvr 2111
  // bytes are still 0x100000.
  const struct {
    uint16_t model;
    uint8_t nibble;
    size_t size;
    uint32_t codec;
    size_t cutOff;
  } kCases[] = {
      {kDvr, 3, 322, 0x400000, 22},  {kDvr, 3, 2111, 0x400000, 22}, {kDvr, 0, 22, 0x100000, 22},
      {kDvr, 0, 2110, 0x100000, 22}, {kDvr, 0, 2111, 0x80000, 0},   {kNvr, 0, 2111, 0x100000, 22},
  };
  for (const auto& each : kCases) {
    const Bytes data = Pattern(each.size);
    Stream stream(STREAM_LIVE, each.model);
    const Bytes record =
        Memory(stream.Parse({.kind = Frame::kAudio, .codec = each.nibble, .data = data}).audio);
    EXPECT_EQ(Get32(record, 28), each.codec);
    // The audio record takes 216 bytes, so the rest is its data. With 22 bytes sent nothing
    // remains after the cut, and that is still a valid record; 21 bytes are refused in the test
    // below.
    EXPECT_EQ(Slice(record, 216, record.size() - 216),
              Slice(data, each.cutOff, each.size - each.cutOff));
  }
}

TEST_F(FrameParserTest, Refusals) {
  const std::string overflow = "[KARU Err] Frame Size Overflow";
  // The frame for channel 13 also claims a byte it does not have, yet the log speaks of the media
  // ID, so the ID must be checked before the size. In search such a frame gives status 5 and no
  // message. The two audio rows are too short for the 22 bytes to be cut off and are refused
  // silently.
  const struct {
    Bytes frame;
    std::string live;
    std::string search;
    std::string backup;
    uint32_t searchStatus = 1;
  } kCases[] = {
      {FrameBytes({.channel = 64}), "[KARU Err] Invalid Channel Index in Live Session\n",
       "[KARU Err] Invalid Channel Index in Search Session\n",
       "[KARU Err] Invalid Channel Index in Backup Session\n"},
      {FrameBytes({.channel = 13, .claimedSize = 1}),
       "[KARU Err] Invalid Media ID in Live Session\n", "",
       "[KARU Err] Invalid Media ID in Backup Session\n", 5},
      {FrameBytes({.data = Pattern(9), .claimedSize = 10}), overflow + "\n",
       overflow + " - Search Frame\n", overflow + " - Backup Frame\n"},
      {FrameBytes({.kind = Frame::kAudio, .codec = 3, .data = Pattern(21)})},
      {FrameBytes({.kind = Frame::kAudio, .codec = 0})},
  };
  const auto expectRefusal = [&](MediaStreamKind kind, const Bytes& frame, uint32_t status,
                                 const std::string& log) {
    const ParsedFrame parsed = Stream(kind, kNvr).Parse(frame);
    EXPECT_EQ(parsed.status, status) << ToHex(frame);
    EXPECT_TRUE(parsed.video == nullptr && parsed.audio == nullptr && !parsed.time);
    EXPECT_EQ(TakeLog(), log);
  };
  for (const auto& each : kCases) {
    expectRefusal(STREAM_LIVE, each.frame, 1, each.live);
    expectRefusal(STREAM_SEARCH, each.frame, each.searchStatus, each.search);
    expectRefusal(STREAM_BACKUP, each.frame, 1, each.backup);
  }
  // 0x81 is 129 and must be refused as it stands. Reduced to its low bits it would pass as channel
  // 1, which is wanted.
  expectRefusal(STREAM_LIVE, FrameBytes({.channel = 0x81}), 1, kCases[0].live);
  // 40 plus each of these sizes wraps to something that would fit.
  for (const Bytes& frame : {Bytes(), Bytes(39), FrameBytes({.claimedSize = 0xFFFFFFD8}),
                             FrameBytes({.claimedSize = 0xFFFFFFFF})}) {
    // The first two frames are shorter than the 40-byte header. For the others a 32-bit sum would
    // give 0xFFFFFFD8 + 40 = 0 and 0xFFFFFFFF + 40 = 39, both within the bytes present.
    expectRefusal(STREAM_LIVE, frame, 1, overflow + "\n");
  }
}

Frame Picture(uint32_t tick, uint32_t second, uint8_t fps = 25, uint8_t channel = 0) {
  return {.channel = channel, .fps = fps, .second = second, .tick = tick};
}

// Builds sound that the parser will take for the given codec: nibble 3 for 0x400000, otherwise
// nibble 0 with 2111 bytes for 0x80000 or 30 bytes for 0x100000. This holds for kDvr but not for
// kNvr, where the size does not matter. The ms value goes into bytes 4 and 5 of the data.
Frame Sound(uint32_t codec, uint32_t tick, uint32_t second, uint8_t fps = 25, size_t ms = 0) {
  Bytes data(codec == 0x80000 ? 2111 : 30);
  Put16(data, 4, ms);
  const uint8_t nibble = codec == 0x400000 ? 3 : 0;
  return {.kind = Frame::kAudio,
          .codec = nibble,
          .fps = fps,
          .second = second,
          .tick = tick,
          .data = data};
}

TEST_F(FrameParserTest, WhichClockTimesAFrame) {
  // Live and backup time starts at 0 with the first picture: 3 ticks at 30 a second make 100, and
  // the step from second 50 to 51 then sets it to 1000. Search multiplies the tick by a whole 33
  // ms instead, giving 99, 198 and 231.
  const std::vector<Frame> at30 = {Picture(3, 50, 30), Picture(6, 50, 30), Picture(7, 51, 30)};
  const std::vector<Frame> withoutRate = {Sound(0x400000, 0, 50, 0), Sound(0x400000, 2, 50, 0)};
  // Sound sits between pictures, with ticks far from theirs, to show whether it has its own clock.
  // If so, its times run 0, 500, 1000; if not, it repeats the 40 of the last picture. The final
  // picture must come to 80, or 120 in search, either way.
  const auto mixed = [](uint32_t codec) {
    return std::vector{Picture(1, 50),      Picture(2, 50),      Sound(codec, 7, 50),
                       Sound(codec, 8, 50), Sound(codec, 9, 51), Picture(3, 50)};
  };
  // In the last row the sound's ms counts within a second, and a value that does not rise starts a
  // new one: 900, then 100 gives 1100, and 100 again gives 2100. The picture adds its 40 ms to
  // that and arrives at 2140.
  const struct {
    MediaStreamKind kind;
    uint16_t model;
    std::vector<Frame> frames;
    std::vector<uint32_t> times;
  } kCases[] = {
      {STREAM_LIVE, kDvr, at30, {0, 100, 1000}},
      {STREAM_BACKUP, kDvr, at30, {0, 100, 1000}},
      {STREAM_SEARCH, kDvr, at30, {99, 198, 231}},
      {STREAM_LIVE, kDvr, {Picture(2, 50, 0), Picture(5, 99, 0)}, {2000, 5000}},
      {STREAM_SEARCH, kDvr, {Picture(2, 50, 0), Picture(1, 50, 0)}, {2000, 1000}},
      {STREAM_SEARCH, kDvr, {Picture(1, 50), Picture(9, 50, 25, 1), Picture(2, 50)}, {40, 360, 80}},
      {STREAM_LIVE, kDvr, withoutRate, {0, 2000}},
      {STREAM_SEARCH, kDvr, withoutRate, {0, 2000}},
      {STREAM_BACKUP, kDvr, withoutRate, {0, 1000}},
      {STREAM_BACKUP, 0x4019, {Sound(0x100000, 2, 50, 0)}, {2000}},
      {STREAM_LIVE, kDvr, mixed(0x400000), {0, 40, 0, 500, 1000, 80}},
      {STREAM_SEARCH, kDvr, mixed(0x400000), {40, 80, 0, 500, 1000, 120}},
      {STREAM_LIVE, kDvr, mixed(0x80000), {0, 40, 40, 40, 40, 80}},
      {STREAM_LIVE, 0x8004, mixed(0x80000), {0, 40, 500, 1000, 40, 80}},
      {STREAM_BACKUP, 0x8004, mixed(0x80000), {0, 40, 40, 40, 40, 80}},
      {STREAM_LIVE, 0x8004, mixed(0x100000), {0, 40, 40, 40, 40, 80}},
      {STREAM_LIVE, 0x4019, mixed(0x100000), {0, 40, 0, 500, 1000, 80}},
      {STREAM_LIVE, 0x4019, mixed(0x80000), {0, 40, 40, 40, 40, 80}},
      // In playback these two codecs move the picture's clock.
      {STREAM_SEARCH,
       kDvr,
       {Sound(0x80000, 0, 50, 25, 900), Sound(0x100000, 0, 50, 25, 100),
        Sound(0x100000, 0, 50, 25, 100), Picture(1, 50)},
       {900, 1100, 2100, 2140}},
  };
  for (const auto& each : kCases) {
    Stream stream(each.kind, each.model);
    std::vector<uint32_t> times;
    for (const Frame& frame : each.frames) {
      const ParsedFrame parsed = stream.Parse(frame);
      times.push_back(parsed.video != nullptr ? parsed.video->nTimeMs
                                              : Get32(Memory(parsed.audio), 32));
    }
    EXPECT_EQ(times, each.times) << "case " << &each - kCases;
  }
}

TEST_F(FrameParserTest, ARestartedBackupKeepsOnlyItsVideoTime) {
  Stream stream(STREAM_BACKUP, kDvr);
  for (const Frame& frame : {Picture(1, 50), Picture(2, 53), Sound(0x400000, 9, 53, 0)}) {
    stream.Parse(frame);
  }
  // The restart keeps the 3000 ms reached between seconds 50 and 53, and sound of codec 0x80000
  // still reports it. The sound clock forgets tick 9, so tick 1 without a rate gives 500. The next
  // picture counts as a first one and starts at 0.
  stream.parser.RestartClocks();
  EXPECT_EQ(Get32(Memory(stream.Parse(Sound(0x80000, 0, 60)).audio), 32), 3000U);
  EXPECT_EQ(Get32(Memory(stream.Parse(Sound(0x400000, 1, 60, 0)).audio), 32), 500U);
  EXPECT_EQ(stream.Video(Picture(3, 60)).nTimeMs, 0U);
}

TEST_F(FrameParserTest, PausedPlaybackKeepsNoTimeButFollowsTheResolution) {
  Stream stream(STREAM_SEARCH, kDvr);
  stream.paused = true;
  // The dropped frame reports neither record nor time, but its width of 352 must be remembered.
  // Codec 9 asks for that width afterwards, and the time of 80 is simply tick 2 at 40 ms.
  const ParsedFrame dropped = stream.Parse({.resolution = 2, .fps = 1, .tick = 1});
  EXPECT_TRUE(dropped.status == 0 && dropped.video == nullptr && !dropped.time);
  stream.paused = false;
  const VideoFrameRecord next = stream.Video({.codec = 9, .tick = 2});
  EXPECT_EQ(Size(next.nTimeMs, next.nWidth), Size(80, 352));
}

TEST_F(FrameParserTest, WhichDevicesSendLocalTime) {
  const struct {
    uint16_t model;
    bool live;
    bool recorded;
  } kCases[] = {{0x8011, true, true},   {0x8002, false, true},  {0x4014, false, true},
                {0x8001, false, false}, {0x8003, false, false}, {0x8004, false, false},
                {0x4015, false, false}, {kNvr, false, false}};
  for (const auto& each : kCases) {
    for (const MediaStreamKind kind : kStreams) {
      Stream stream(kind, each.model);
      // The second number is in hundredths of an hour and takes the sign of the first, so this is
      // 3.5 hours behind. A local 100000 becomes 100000 + 10800 + 1800 = 112600.
      stream.clock.zone = {-3, 50};
      const bool isLocal = kind == STREAM_LIVE ? each.live : each.recorded;
      EXPECT_EQ(stream.Video({.second = 100'000}).nTime, isLocal ? 112'600U : 100'000U)
          << "model " << each.model << ", stream " << kind;
    }
  }
}

TEST_F(FrameParserTest, DaylightTimeIsThatOfTheFramesOwnYear) {
  // The dates are yearly rules in the Windows manner: year 0, month, weekday 0 for Sunday, day 5
  // for the last such day in the month, and the hour. Daylight time thus runs from the last Sunday
  // in March to the last one in October.
  const DeviceClock north{{1},
                          true,
                          60,
                          2,
                          9,
                          {.Bias = -60,
                           .StandardDate = {0, 10, 0, 5, 3},
                           .DaylightDate = {0, 3, 0, 5, 2},
                           .DaylightBias = -60}};
  // Daylight time begins in October and ends in April, so it spans the new year. A frame from
  // January and one from December of the same year must both count as daylight.
  const DeviceClock south{{10},
                          true,
                          60,
                          9,
                          3,
                          {.Bias = -600,
                           .StandardDate = {0, 4, 0, 1, 3},
                           .DaylightDate = {0, 10, 0, 1, 2},
                           .DaylightBias = -60}};
  const struct {
    const DeviceClock& clock;
    uint32_t lessZone;
    bool isDaylight;
  } kCases[] = {
      {north, 1301187600, false},  // 2011-03-27 01:00, the start itself
      {north, 1301187601, true},  {north, 1319936399, true},
      {north, 1319936400, false},  // 2011-10-30 01:00, the end
      {north, 1341100800, true},   // 2012-07-01
      {north, 1277942400, true},   // 2010-07-01
      {south, 1295000000, true},   // 2011-01-14
      {south, 1310000000, false},  // 2011-07-07
      {south, 1324000000, true},   // 2011-12-16
      {south, 1341100800, false},  // 2012-07-01
      {south, 1355000000, true},   // 2012-12-08
  };
  for (const MediaStreamKind kind : kStreams) {
    Stream stream(kind, kDvr8011);
    for (const auto& each : kCases) {
      stream.clock = each.clock;
      // The device sends local time, so the zone is added here for the parser to take off again.
      // In daylight time a further 3600 seconds must go. Both the start and the end second count
      // as standard time.
      const uint32_t local = each.lessZone + static_cast<uint32_t>(each.clock.zone.hours) * 3600;
      EXPECT_EQ(stream.Video({.second = local}).nTime, each.lessZone - (each.isDaylight ? 3600 : 0))
          << "stream " << kind;
    }
  }
}

}  // namespace
}  // namespace karu::test
