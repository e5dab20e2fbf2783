/*
 * Checks a device's frame and rewrites it, in its own buffer, as the record for the host. Parse
 * settles the channel first, because the media ID and the clocks are looked up by it, then the
 * size, the picture, the UTC second and finally the record. Picture format and clocks persist
 * between frames, since some frames leave out their resolution and times are counted on from
 * earlier ones. Making a record overwrites the device's header, so whatever is needed from it must
 * be read before.
 */
#include "streams/frameparser.h"

#include <algorithm>
#include <iterator>

#include "platform/log.h"

namespace karu {
namespace {

constexpr uint32_t kRecordVersion = 2;
constexpr uint32_t kMsPerSecond = 1000;

// Tells TrackPicture which header field holds the resolution; with kLastFrame the index tracked so
// far stays.
enum class ResolutionFrom : uint8_t { kFormatByte, kResolutionByte, kLastFrame };

struct VideoCodec {
  uint32_t value;
  ResolutionFrom resolution;
};

/// By the codec nibble.
constexpr VideoCodec kVideoCodecs[16] = {
    {4, ResolutionFrom::kFormatByte},        {4, ResolutionFrom::kFormatByte},
    {2, ResolutionFrom::kFormatByte},        {0x40, ResolutionFrom::kFormatByte},
    {0, ResolutionFrom::kFormatByte},        {0, ResolutionFrom::kFormatByte},
    {0, ResolutionFrom::kFormatByte},        {0, ResolutionFrom::kFormatByte},
    {0, ResolutionFrom::kFormatByte},        {0, ResolutionFrom::kLastFrame},
    {4, ResolutionFrom::kResolutionByte},    {2, ResolutionFrom::kResolutionByte},
    {0x40, ResolutionFrom::kResolutionByte}, {0, ResolutionFrom::kLastFrame},
    {0, ResolutionFrom::kLastFrame},         {0, ResolutionFrom::kLastFrame},
};

// The audio codecs, by how a frame shows them.
constexpr uint32_t kAudioMarked = 0x400000;
constexpr uint32_t kAudioLong = 0x80000;  // The only one without a header of the device's.
constexpr uint32_t kAudioShort = 0x100000;

constexpr size_t kDeviceAudioHeaderSize = 22;
constexpr uint32_t kAudioFramesPerSecond = 2;

// The marking nibble wins over the size. Without it, 2111 bytes are long and 2110 are short, while
// a network recorder's audio is short at any size.
uint32_t AudioCodec(const FrameHeader& frame, DeviceType type) {
  constexpr uint8_t kMarkingNibble = 3;
  constexpr uint32_t kMaxShortSize = 2110;
  if (frame.codec == kMarkingNibble) return kAudioMarked;
  return frame.dataSize > kMaxShortSize && !type.IsTypeNvr() ? kAudioLong : kAudioShort;
}

uint8_t OldCameraRateCode(uint8_t fps) {
  switch (fps) {
    case 1:
    case 5: return fps;
    case 10:
    case 15: return 7;
    case 20: return 10;
    default: return 15;
  }
}

// The rate code for the record, from one of three sources: a table by fps, the old cameras' own
// mapping, or the header byte, raised to 1 when it is 0.
uint8_t RateCode(const FrameHeader& frame, const FrameContext& context) {
  constexpr uint8_t kByFiveFps[] = {1, 3, 7, 10, 12, 15};
  const bool isLive = context.stream == STREAM_LIVE;
  // Behind a network recorder the camera made the live frame, so its model decides, not the
  // recorder's.
  const DeviceType source = isLive && context.type.IsTypeNvr() ? context.cameraType : context.type;
  if (context.stream != STREAM_SEARCH && source.IsBetween(0x4014, 0x401B)) {
    // 12 fps gives index 2 and code 7; 30 fps would give index 6 and is held at the last entry,
    // 15.
    return kByFiveFps[std::min<size_t>(frame.fps / 5U, std::size(kByFiveFps) - 1)];
  }
  const bool isOldCamera = context.type.IsTypeCamera() && context.type.ProfileStreams() == 0;
  if (isLive && isOldCamera && kVideoCodecs[frame.codec].value == 4) {
    return OldCameraRateCode(frame.fps);
  }
  return std::max<uint8_t>(frame.resolutionOrRate, 1);
}

/// Nothing when the frame names no possible channel.
std::optional<uint32_t> ChannelOf(const FrameHeader& frame, const FrameContext& context) {
  if (context.type.IsTypeNvr()) {
    // As an unsigned number -1 becomes 255, so one comparison covers both ends of the range.
    const auto channel = static_cast<uint8_t>(frame.nvrChannel);
    return channel < kMaxChannels ? std::optional<uint32_t>(channel) : std::nullopt;
  }
  // A camera with several streams does not say which one a frame belongs to.
  const bool isProfileStream = context.stream == STREAM_LIVE && context.type.ProfileStreams() > 0;
  return isProfileStream ? context.sessionChannel : frame.channel;
}

// Live frames need converting for type 0x8011 only; recorded ones for all models but the three
// groups named here.
uint32_t UtcSecond(uint32_t second, const FrameContext& context) {
  const DeviceType type = context.type;
  const bool recordsInUtc = type.IsSixStreamCamera() || type.IsTypeNvr() || type.IsOldDvr();
  const bool isUtc = context.stream == STREAM_LIVE ? !type.IsType8011() : recordsInUtc;
  if (isUtc) return second;
  return context.stream == STREAM_BACKUP ? context.clock.BackupFrameTimeToUtc(second)
                                         : context.clock.FrameTimeToUtc(second);
}

// Serves two cases: a frame shorter than its header, and one that claims more data than came.
ParsedFrame RefuseOverflow(MediaStreamKind stream) {
  if (stream == STREAM_LIVE) {
    Log("[KARU Err] Frame Size Overflow\n");
  } else {
    Log("[KARU Err] Frame Size Overflow - %s Frame\n", NameOf(stream));
  }
  return {QAV_ERR_FAIL};
}

ParsedFrame RefuseUnwanted(MediaStreamKind stream) {
  // A recorder plays back all of its channels, wanted or not.
  if (stream == STREAM_SEARCH) return {QAV_ERR_DISCARDED};
  Log("[KARU Err] Invalid Media ID in %s Session\n", NameOf(stream));
  return {QAV_ERR_FAIL};
}

// Members not named here are zero, and the loss and end records rely on that.
VideoFrameRecord EmptyVideoRecord(MediaStreamKind stream) {
  return {.szMagic = "PLMQVH",
          .nVersion = kRecordVersion,
          .nHeaderSize = sizeof(VideoFrameRecord),
          .nStreamKind = stream};
}

AudioFrameRecord AudioHeader(const FrameContext& context, uint32_t codec, uint32_t timeMs,
                             ByteSpan audio) {
  return {.szMagic = "PLMQAH",
          .nVersion = kRecordVersion,
          .nHeaderSize = sizeof(AudioFrameRecord),
          .nStreamKind = context.stream,
          .nCodec = codec,
          .nTimeMs = timeMs,
          .nDataSize = static_cast<uint32_t>(audio.size()),
          .tzi = context.clock.tzi};
}

// Moves the clock, so it may run only once per frame. Without an fps a tick counts as a second,
// and that case must come first because the next one divides by fps. In playback 25 fps gives 40
// ms a tick and 30 fps gives 33.
uint32_t VideoTime(const FrameHeader& frame, MediaStreamKind stream, CFrameClock& clock) {
  if (frame.fps == 0) return clock.Count(frame.tick, kMsPerSecond);
  // Playback jumps and runs at any speed, so its seconds say nothing about its pace.
  if (stream == STREAM_SEARCH) return clock.Count(frame.tick, kMsPerSecond / frame.fps);
  return clock.Follow(frame.tick, frame.second, frame.fps);
}

VideoFrameRecord VideoHeader(const FrameHeader& frame, const FrameContext& context,
                             PictureSize size, CFrameClock& clock) {
  constexpr uint32_t kFrameTypes[] = {1, 2, 3, 0};
  VideoFrameRecord record = EmptyVideoRecord(context.stream);
  record.nCodec = kVideoCodecs[frame.codec].value;
  record.nTick = frame.tick;
  record.nTimeMs = VideoTime(frame, context.stream, clock);
  record.nDataSize = frame.dataSize;
  record.nFrameType = kFrameTypes[frame.frameType];
  record.bRateCode = RateCode(frame, context);
  record.bAlwaysOne = 1;
  record.nFps = frame.fps;
  record.nVideoLoss = frame.videoLoss;
  record.nStatusBit4 = frame.statusBit4;
  record.nStatusBit5 = frame.statusBit5;
  record.nWidth = size.width;
  record.nHeight = size.height;
  record.tzi = context.clock.tzi;
  // Already UTC, because Parse converts the second before it calls this.
  record.nTime = frame.second;
  return record;
}

}  // namespace

// A refused or paused frame returns before any clock moves. A kind that is neither video nor audio
// comes back as QAV_OK with channel and time but no record.
ParsedFrame CFrameParser::Parse(CFrameBuffer& buffer, const FrameContext& context) {
  const ByteSpan bytes = buffer.Frame();
  // Must come before Read, and keeps the subtraction in the dataSize check from wrapping below
  // zero.
  if (bytes.size() < FrameHeader::kSize) return RefuseOverflow(context.stream);
  FrameHeader frame = FrameHeader::Read(bytes);

  const std::optional<uint32_t> channel = ChannelOf(frame, context);
  if (!channel) {
    Log("[KARU Err] Invalid Channel Index in %s Session\n", NameOf(context.stream));
    return {QAV_ERR_FAIL};
  }
  // A media ID of 0 marks a channel that is not wanted.
  if (context.mediaIds.Get(*channel) == 0) return RefuseUnwanted(context.stream);
  // A frame of 1040 bytes can hold at most 1000 bytes of data. A smaller dataSize is fine, and the
  // bytes behind it are left out.
  if (frame.dataSize > bytes.size() - FrameHeader::kSize) return RefuseOverflow(context.stream);
  // Also while paused, since the next frame may leave its resolution out.
  const bool isVideo = frame.kind == FrameHeader::kVideo;
  const PictureSize size = isVideo ? TrackPicture(frame, context) : PictureSize{};
  if (context.stream == STREAM_SEARCH && context.paused) return {};

  frame.second = UtcSecond(frame.second, context);
  const ByteSpan data = bytes.subspan(FrameHeader::kSize, frame.dataSize);
  ChannelClocks& clocks = m_clocks[*channel];
  ParsedFrame parsed{.channel = *channel, .time = frame.second};
  if (isVideo) {
    // The video record ends exactly where the data begins, so the picture is not moved. The
    // smaller reach of an audio record makes MakeRecord move its data.
    parsed.video = buffer.MakeRecord(VideoHeader(frame, context, size, clocks.video), data);
  } else if (frame.kind == FrameHeader::kAudio) {
    const uint32_t codec = AudioCodec(frame, context.type);
    const size_t skipped = codec == kAudioLong ? 0 : kDeviceAudioHeaderSize;
    // Also guarantees the two bytes at offset 4 that AudioTime reads in a search stream.
    if (data.size() < skipped) return {QAV_ERR_FAIL};
    const ByteSpan audio = data.subspan(skipped);
    // Takes `data`, not `audio`, because the playback millisecond lies in the part that is cut
    // off, and has to run before MakeRecord overwrites it.
    const uint32_t timeMs = AudioTime(frame, codec, data, context, clocks);
    parsed.audio = buffer.MakeRecord(AudioHeader(context, codec, timeMs, audio), audio);
  }
  return parsed;
}

// Updates m_format, which later frames without a resolution fall back on, and returns the size
// that belongs to it. An unknown resolution is logged, but does not refuse the frame.
PictureSize CFrameParser::TrackPicture(const FrameHeader& frame, const FrameContext& context) {
  switch (kVideoCodecs[frame.codec].resolution) {
    case ResolutionFrom::kFormatByte: m_format.resolutionIndex = frame.resolutionIndex; break;
    case ResolutionFrom::kResolutionByte: m_format.resolutionIndex = frame.resolutionOrRate; break;
    case ResolutionFrom::kLastFrame: break;
  }
  m_format.videoStandard = frame.is480Lines;
  std::optional<PictureSize> size = FindPictureSize(m_format);

  constexpr uint8_t kSmallestResolution = 3;
  if (context.stream == STREAM_BACKUP && m_format.resolutionIndex == kSmallestResolution &&
      m_format.videoStandard) {
    // In a backup, index 3 with 480 lines has this size, whatever the general table says.
    size = {176, 120};
  }

  // One code wider at each end than the network recorders' range elsewhere.
  if (context.type.IsBetween(0x8100, 0x81FF)) {
    // For these models the resolution byte overrides the choice made by codec. If it is unknown,
    // the size found above is still used.
    m_format.resolutionIndex = frame.resolutionOrRate;
    if (const std::optional<NvrResolution> known = FindNvrResolution(frame.resolutionOrRate)) {
      m_format = known->format;
      return known->size;
    }
    Log("[KARU] Wrong NVR Resolution - %s: %d\n", NameOf(context.stream), frame.resolutionOrRate);
  } else if (!size) {
    Log("[KARU] Wrong Resolution, (Not NVR only) - %s: %d\n", NameOf(context.stream),
        m_format.resolutionIndex);
  }
  // Without any match the record carries the size of a default PictureSize.
  return size.value_or(PictureSize{});
}

// Picks the clock for an audio frame: its own, the video clock moved on, or the last video time as
// it stands. The order matters, since marked audio keeps its own clock even in playback.
uint32_t CFrameParser::AudioTime(const FrameHeader& frame, uint32_t codec, ByteSpan data,
                                 const FrameContext& context, ChannelClocks& clocks) {
  constexpr uint32_t kMsPerAudioFrame = kMsPerSecond / kAudioFramesPerSecond;
  const auto byOwnClock = [&](uint32_t msPerTickWithoutFps) {
    // With an fps the audio clock runs at two ticks a second, 500 ms each, within the device's
    // second.
    return frame.fps == 0 ? clocks.audio.Count(frame.tick, msPerTickWithoutFps)
                          : clocks.audio.Follow(frame.tick, frame.second, kAudioFramesPerSecond);
  };

  if (codec == kAudioMarked) {
    return byOwnClock(context.stream == STREAM_BACKUP ? kMsPerAudioFrame : kMsPerSecond);
  }
  if (context.stream == STREAM_SEARCH) {
    constexpr Field<uint16_t> kMillisecond{4};
    // Moves the channel's video clock itself, so later playback pictures count on from this
    // position.
    return clocks.video.MoveToMillisecond(ByteReader(data)[kMillisecond]);
  }
  if (codec == kAudioShort && context.type.code == 0x4019) return byOwnClock(kMsPerSecond);
  if (codec == kAudioLong && context.type.code == 0x8004 && context.stream == STREAM_LIVE) {
    const bool isSameSecond = frame.second == clocks.video.LastSecond();
    // While the last picture is from the same second, each audio frame comes 500 ms after the one
    // before; otherwise the time starts again from the picture's.
    clocks.audio.SetTime(isSameSecond ? clocks.audio.Time() + kMsPerAudioFrame
                                      : clocks.video.Time());
    return clocks.audio.Time();
  }
  return clocks.video.Time();
}

void CFrameParser::RestartClocks() {
  for (ChannelClocks& clocks : m_clocks) {
    // Audio that borrows the video time before the next picture still gets the old value. Follow
    // then begins at 0, because the last second is cleared.
    const uint32_t videoTime = clocks.video.Time();
    clocks = {};
    clocks.video.SetTime(videoTime);
  }
}

// Has no picture and a data size of 0; nVideoLoss sets it apart from other video records.
VideoLossRecord MakeVideoLossRecord(uint32_t now) {
  VideoLossRecord record = EmptyVideoRecord(STREAM_LIVE);
  record.nVideoLoss = 1;
  record.nTime = now;
  return record;
}

// Shares the video record's layout and magic, so nFrameType is what marks the end.
BackupEndRecord MakeBackupEndRecord() {
  BackupEndRecord record = EmptyVideoRecord(STREAM_BACKUP);
  record.nFrameType = kFrameTypeBackupEnd;
  return record;
}

const char* NameOf(MediaStreamKind stream) {
  if (stream == STREAM_LIVE) return "Live";
  return stream == STREAM_SEARCH ? "Search" : "Backup";
}

}  // namespace karu
