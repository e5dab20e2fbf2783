// A search session's calendar and day searches.
#include <string>
#include <variant>

#include "platform/log.h"
#include "streams/search/dayanswer.h"
#include "streams/search/searchrequests.h"
#include "streams/search/searchsession.h"
#include "streams/search/timeline.h"

namespace karu {
namespace {

const SearchDateRequest& BlockOf(const kr_request_t& request) {
  return std::get<SearchDateRequest>(request.pReqData);
}

std::string ListText(const ChannelList& channels) {
  std::string text;
  for (const uint8_t channel : channels)
    text += (text.empty() ? "" : ", ") + std::to_string(channel);
  return text;
}

}  // namespace

CommandStatus CSearchSession::SendSearch(qav_cmd_t cmd, uint32_t time) {
  if (!Type().IsTypeDvr()) return SendChannels(cmd);
  if (cmd == QAV_CMD_SEARCH_DAY) return SendSearchDay(time);
  SendPacket(DataTimeRangeRequest(), "[KARU Send] SendGetDVRDataTimeRange Error!\r\n");
  return SendSearchCalendar(time);
}

CommandStatus CSearchSession::SendChannels(qav_cmd_t cmd) {
  ChannelList channels{};
  for (size_t n = 0; n < channels.size(); ++n) {
    const std::optional<kr_request_t> request = m_owner.FindNthRequest(cmd, n);
    if (!request) break;
    channels[n] = BlockOf(*request).channels[0].bIndex;
  }

  const bool isDay = cmd == QAV_CMD_SEARCH_DAY;
  const CommandStatus status = SendPacket(ChannelSelectionRequest(channels),
                                          isDay ? "[KARU Send] Search Day (NVR) Error!\r\n"
                                                : "[KARU Send] Search Calendar (NVR) Error!\r\n");
  Log("[KARU] %s Ch: %s\n", isDay ? "Day" : "Calendar", ListText(channels).c_str());
  return status;
}

CommandStatus CSearchSession::SendSearchCalendar(uint32_t time) {
  const std::tm date = Clock().SearchDate(time);
  Log("[KARU] Search Calendar (Device Local Time) - Yr:%d / Month:%d\r\n", YearOf(date),
      date.tm_mon + 1);
  return SendPacket(CalendarRequest(date), "[KARU Send] Search Calendar Error!\r\n");
}

CommandStatus CSearchSession::SendSearchDay(uint32_t time) {
  const std::tm date = Clock().SearchDate(time);
  Log("[KARU] Search Day (Device Local Time) - Yr:%d / Month:%d / Day:%d\r\n", YearOf(date),
      date.tm_mon + 1, date.tm_mday);
  return SendPacket(DayRequest(date), "[KARU Send] Search Day Error!\r\n");
}

/// The reply does not say which search it is for. The host's ids rise, so it is the lower one's.
void CSearchSession::OnTimeRange() {
  const std::optional<kr_request_t> calendar = m_owner.FindNthRequest(QAV_CMD_SEARCH_CALENDAR, 0);
  const std::optional<kr_request_t> day = m_owner.FindNthRequest(QAV_CMD_SEARCH_DAY, 0);
  if (calendar && (!day || calendar->nReqID < day->nReqID)) {
    SendSearchCalendar(BlockOf(*calendar).start);
  } else if (day && (!calendar || day->nReqID < calendar->nReqID)) {
    SendSearchDay(BlockOf(*day).start);
  }
}

void CSearchSession::OnSearchCalendar(ByteSpan data) {
  const uint32_t dayMask = ReadDayMask(data);
  for (kr_request_t& request : m_owner.TakeAnsweredSearches(QAV_CMD_SEARCH_CALENDAR)) {
    std::get<SearchDateRequest>(request.pReqData).dayMask = dayMask;
    m_owner.Answer(request, QAV_OK);
    Log("[KARU] Send Real SearchCalendar Response\r\n");
    if (!Type().IsTypeNvr()) Pause(1);
  }
}

void CSearchSession::OnSearchDay(ByteSpan data) {
  const std::vector<kr_request_t> requests = m_owner.TakeAnsweredSearches(QAV_CMD_SEARCH_DAY);
  if (requests.empty()) return;

  const DeviceType type = Type();
  const DeviceClock clock = Clock();
  std::optional<int32_t> dstHour;
  if (!type.IsType8011() && clock.IsDaylightStartDay(BlockOf(requests.front()).start)) {
    dstHour = clock.tzi.DaylightDate.wHour;
  }
  const std::optional<Timelines> timelines =
      type.IsTypeDvr() ? ReadDvrTimelines(data, dstHour) : ReadNvrTimelines(data);

  for (const kr_request_t& request : requests) {
    // A reply that is cut short must not pass for a day without recordings.
    if (!timelines) {
      m_owner.Answer(request, QAV_ERR_FAIL, nullptr);
      continue;
    }
    CDayAnswer answer(BlockOf(request), m_owner.GetObjectID());
    m_owner.Answer(
        request, QAV_OK,
        type.IsTypeDvr() ? answer.FromDvr(*timelines, clock) : answer.FromNvr(*timelines));
    Log("[KARU] Search Day Real Response!\r\n");
  }
}

}  // namespace karu
