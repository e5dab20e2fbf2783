// Opening a stream, and the records that a MediaSink receives. A record is valid only during the
// call; its data follow it directly.
#pragma once

#include <stdint.h>

#include "karu/deviceinfo.h"
#include "karu/layout.h"

namespace karu {

enum MediaOperation : uint32_t { MEDIA_OPEN = 0, MEDIA_CLOSE = 1 };

struct MediaRequest {
  uint32_t nOperation;   ///< MediaOperation
  uint32_t nStreamKind;  ///< MediaStreamKind
  uint8_t bReserved1[8];
  uint8_t bChannel;  ///< 1 to 64; on a camera, the video stream.
  uint8_t bReserved2[11];
  uint32_t
      nStartTime;     ///< UTC seconds. Where a search stream starts, if above 0; a backup's start.
  uint32_t nEndTime;  ///< UTC seconds. A backup's end.
  uint32_t nReserved3[2];
  uint32_t nMediaID;  ///< The host's name for the stream, not 0. Its frames and events carry it.
  uint32_t nReserved4;
  uint32_t nPaused;  ///< Non-zero opens a search stream paused.
};
KARU_SIZE(MediaRequest, 56);
KARU_OFFSET(MediaRequest, bChannel, 16);
KARU_OFFSET(MediaRequest, nStartTime, 28);
KARU_OFFSET(MediaRequest, nMediaID, 44);
KARU_OFFSET(MediaRequest, nPaused, 52);

/// The nFrameType of a BackupEndRecord.
constexpr uint32_t kFrameTypeBackupEnd = 4;

struct VideoFrameRecord {
  char szMagic[8];    ///< "PLMQVH"
  uint32_t nVersion;  ///< 2
  uint32_t nReserved1;
  uint32_t nHeaderSize;
  uint32_t nStreamKind;  ///< MediaStreamKind
  uint32_t nReserved2;
  uint32_t nCodec;   ///< 2, 4 or 0x40; 0 when unknown.
  uint32_t nTick;    ///< The device's frame counter.
  uint32_t nTimeMs;  ///< The channel's millisecond clock.
  uint32_t nDataSize;
  uint32_t nFrameType;  ///< 0 to 3, or kFrameTypeBackupEnd.
  uint8_t bRateCode;
  uint8_t bAlwaysOne;
  uint16_t wPadding;
  uint32_t nFps;
  uint32_t nReserved3;
  uint32_t nVideoLoss;
  uint32_t nStatusBit4;  ///< As the device sent it.
  uint32_t nStatusBit5;  ///< As the device sent it.
  uint32_t nReserved4;
  uint32_t nWidth;  ///< 0 when the resolution is unknown.
  uint32_t nHeight;
  TimeZoneInformation tzi;
  uint32_t nTime;  ///< UTC seconds since 1970.
  uint32_t nReserved5[9];
};
KARU_SIZE(VideoFrameRecord, 296);
KARU_OFFSET(VideoFrameRecord, nCodec, 28);
KARU_OFFSET(VideoFrameRecord, bRateCode, 48);
KARU_OFFSET(VideoFrameRecord, nVideoLoss, 60);
KARU_OFFSET(VideoFrameRecord, tzi, 84);
KARU_OFFSET(VideoFrameRecord, nTime, 256);

/// No data, nVideoLoss 1 and the computer's time: a live channel has no picture, or none yet.
using VideoLossRecord = VideoFrameRecord;

/// No data, and kFrameTypeBackupEnd: the last record of a backup.
using BackupEndRecord = VideoFrameRecord;

/// Also the block of QAV_CMD_AUDIO_DATA, which reads only nDataSize (at most 65533) and the data.
struct AudioFrameRecord {
  char szMagic[8];    ///< "PLMQAH"
  uint32_t nVersion;  ///< 2
  uint32_t nReserved1;
  uint32_t nHeaderSize;
  uint32_t nStreamKind;  ///< MediaStreamKind
  uint32_t nReserved2;
  uint32_t nCodec;  ///< 0x80000, 0x100000 or 0x400000.
  uint32_t nTimeMs;
  uint32_t nDataSize;
  TimeZoneInformation tzi;
  uint32_t nReserved3;
};
KARU_SIZE(AudioFrameRecord, 216);
KARU_OFFSET(AudioFrameRecord, nDataSize, 36);
KARU_OFFSET(AudioFrameRecord, tzi, 40);

}  // namespace karu
