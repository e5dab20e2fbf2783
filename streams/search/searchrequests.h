// The requests of a search session. Times are the device's local ones.
#pragma once

#include <cstdint>
#include <ctime>

#include "streams/recordingrange.h"
#include "wire/devicetype.h"
#include "wire/packet.h"

namespace karu {

Request DataTimeRangeRequest();
Request CalendarRequest(const std::tm& month);
Request DayRequest(const std::tm& day);

/// A DVR always plays all of its channels.
Request SeekRequest(DeviceType type, const std::tm& time, const ChannelList& channels);

Request PauseRequest();
Request StopRequest();

/// The speed that the devices offer for the one that the host asks for.
int32_t SupportedSpeed(int32_t speed);

/// Takes a SupportedSpeed.
Request SpeedRequest(int32_t speed);
Request PlainPlayRequest();

}  // namespace karu
