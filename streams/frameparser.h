// From a device's frames to the host's records. One parser serves live, search and backup streams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "karu/codes.h"
#include "karu/media.h"
#include "session/deviceclock.h"
#include "streams/framebuffer.h"
#include "streams/frameclock.h"
#include "streams/mediaidtable.h"
#include "streams/pictureformat.h"
#include "wire/devicetype.h"

namespace karu {

struct FrameContext {
  MediaStreamKind stream;
  DeviceType type;
  DeviceType cameraType;  ///< Behind a network recorder's live channel.
  uint32_t sessionChannel;
  bool paused;  ///< Matters to a search stream only.
  const DeviceClock& clock;
  const CMediaIdTable& mediaIds;
};

struct ParsedFrame {
  /// QAV_ERR_FAIL for a bad frame; QAV_ERR_DISCARDED for playback that nobody has asked for.
  CommandStatus status = QAV_OK;
  uint32_t channel = 0;
  std::optional<uint32_t> time;  ///< UTC, unless the frame was refused or dropped.

  // At most one of them. It lies in the frame buffer.
  VideoFrameRecord* video = nullptr;
  AudioFrameRecord* audio = nullptr;
};

/// Keeps the clocks of a media session. For one thread.
class CFrameParser {
 public:
  ParsedFrame Parse(CFrameBuffer& buffer, const FrameContext& context);

  /// Of the last video frame.
  PictureFormat Format() const { return m_format; }

  /// For a backup that begins anew.
  void RestartClocks();

 private:
  struct ChannelClocks {
    CFrameClock video;
    CFrameClock audio;
  };

  PictureSize TrackPicture(const FrameHeader& frame, const FrameContext& context);
  static uint32_t AudioTime(const FrameHeader& frame, uint32_t codec, ByteSpan data,
                            const FrameContext& context, ChannelClocks& clocks);

  PictureFormat m_format;
  std::array<ChannelClocks, kMaxChannels> m_clocks;
};

VideoLossRecord MakeVideoLossRecord(uint32_t now);
BackupEndRecord MakeBackupEndRecord();

/// "Live", "Search" or "Backup", for the log.
const char* NameOf(MediaStreamKind stream);

}  // namespace karu
