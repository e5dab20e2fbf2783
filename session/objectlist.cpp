#include "session/objectlist.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "session/objectvalues.h"
#include "wire/modeltable.h"
#include "wire/text.h"

namespace karu {
namespace {

using ChannelTitle = std::array<char, 16>;

/// Month, week, weekday and hour, each counted from 0.
using DaylightRule = std::array<uint8_t, 4>;

struct ObjectListReply {
  static constexpr Field<uint16_t> kDeviceType{0};
  static constexpr Field<uint8_t> kFirmwareMinor{2};
  static constexpr Field<uint8_t> kFirmwareMajor{3};
  static constexpr Field<MacAddress> kMac{4};
  static constexpr Field<uint8_t> kAlarmInputs{12};
  static constexpr Field<uint8_t> kAlarmOutputs{13};
  static constexpr Field<uint8_t> kChannels{14};
  static constexpr Field<uint16_t> kWebPort{18};
  static constexpr Field<uint8_t> kZoneMinutes{20};
  static constexpr Field<uint8_t> kZoneHours{21};
  static constexpr Field<uint32_t> kDeviceTime{22};
  static constexpr Field<ChannelTitle> kTitles{28};
  static constexpr int kTitleCount = 16;
  static constexpr Field<uint8_t> kDstInUse{284};
  static constexpr Field<DaylightRule> kDstStart{285};
  static constexpr Field<DaylightRule> kDstEnd{289};
  static constexpr Field<uint8_t> kDstBias{293};
  static constexpr Field<uint16_t> kFirmwareBuild{294};
  static constexpr Field<uint16_t> kCameraType{296};
};
using Reply = ObjectListReply;

TimeZoneRule ToTimeZoneRule(DaylightRule rule) {
  const auto [month, week, weekday, hour] = rule;
  return {.wMonth = static_cast<uint16_t>(month + 1),
          .wDayOfWeek = weekday,
          .wDay = static_cast<uint16_t>(week + 1),
          .wHour = static_cast<uint16_t>(hour + 1)};
}

DeviceClock ReadClock(const ByteReader& in) {
  DeviceClock clock{.zone = DeviceZone::FromWire(in[Reply::kZoneHours], in[Reply::kZoneMinutes]),
                    .dstInUse = in[Reply::kDstInUse] != 0,
                    .dstBias = in[Reply::kDstBias],
                    .dstStartMonth = in[Reply::kDstStart].front(),
                    .dstEndMonth = in[Reply::kDstEnd].front()};
  clock.tzi.Bias = -clock.zone.Seconds() / kSecondsPerMinute;
  if (clock.dstInUse) {
    clock.tzi.DaylightDate = ToTimeZoneRule(in[Reply::kDstStart]);
    clock.tzi.StandardDate = ToTimeZoneRule(in[Reply::kDstEnd]);
    clock.tzi.DaylightBias = -clock.dstBias;
  }
  return clock;
}

std::string ReadFirmware(const ByteReader& in) {
  char text[16];
  FormatText(text, "%d.%d.%d", in[Reply::kFirmwareMajor], in[Reply::kFirmwareMinor],
             in[Reply::kFirmwareBuild]);
  return text;
}

ObjectListKind KindOf(DeviceType type) {
  if (type.IsTypeCamera()) return LIST_CAMERA;
  return type.IsTypeVideoServer() ? LIST_VIDEO_SERVER : LIST_RECORDER;
}

class CRecordBuilder {
 public:
  CRecordBuilder(const ByteReader& reply, const Model& model, const ObjectListContext& context)
      : m_reply(reply), m_model(model), m_context(context) {}

  std::vector<qavObject> Build() && {
    if (m_model.type.IsTypeCamera()) {
      AddCameraAndStreams();
    } else {
      AddDeviceAndChannels();
    }
    AddAlarms();
    return std::move(m_objects);
  }

 private:
  void AddDeviceAndChannels() {
    const int channels = m_reply[Reply::kChannels];
    const ObjectType type = m_model.type.IsRecorder() ? OBJECT_RECORDER : OBJECT_VIDEO_SERVER;
    qavObject& device = Add(DeviceValues(m_model), type, 0);
    FormatText(device.szName, "%s:%d-%02dCH", Address(), Port(), channels);

    for (int n = 1; n <= channels; ++n) {
      qavObject& channel = Add(ChannelValues(m_model, m_context.loginFlags), OBJECT_CHANNEL, n);
      FormatText(channel.szName, "%s:%d-%02dCH-%02d", Address(), Port(), channels, n);
      if (m_model.objects == ObjectTemplate::kNetworkRecorder) {
        SetText(channel.szTitle, TextOf(channel.szName));
      } else {
        CopyTitle(channel, n);
      }
    }
  }

  void AddCameraAndStreams() {
    qavObject& device = Add(DeviceValues(m_model), OBJECT_CAMERA, 0);
    device.objectID.bGroup = 0;
    FormatText(device.szName, "%s:%d-1CH", Address(), Port());

    qavObject& channel = Add(ChannelValues(m_model, m_context.loginFlags), OBJECT_CHANNEL, 0);
    FormatText(channel.szName, "%s:%d-1CH-01", Address(), Port());
    CopyTitle(channel, 1);

    const bool hasProfiles = m_model.objects == ObjectTemplate::kCamera2;
    const int streams = hasProfiles ? m_model.type.ProfileStreams() : m_reply[Reply::kChannels];
    const std::string firstTitle(TextOf(m_reply[Reply::kTitles]));
    for (int n = 1; n <= streams; ++n) {
      qavObject& stream = Add(StreamValues(m_model), OBJECT_VIDEO_STREAM, n);
      FormatText(stream.szName, "%s:%d-1CH-01-Video%02d", Address(), Port(), n);
      if (hasProfiles) {
        FormatText(stream.szTitle, "%s_Video%02d", firstTitle.c_str(), n);
      } else {
        CopyTitle(stream, n);
      }
    }
  }

  void AddAlarms() {
    constexpr uint32_t kAlarmOutCapabilities = 0x400;
    const AlarmOutStates& states = m_context.alarmOutState;
    for (int n = 1; n <= m_reply[Reply::kAlarmOutputs]; ++n) {
      qavObject& output = Add({.nCapabilities = kAlarmOutCapabilities}, OBJECT_ALARM_OUT, n);
      FormatText(output.szName, "%s:%d-AlarmOut%02d", Address(), Port(), n);
      output.nAlarmOutState = n <= std::ssize(states) && states[static_cast<size_t>(n - 1)];
    }
    for (int n = 1; n <= m_reply[Reply::kAlarmInputs]; ++n) {
      qavObject& input = Add({}, OBJECT_ALARM_IN, n);
      FormatText(input.szName, "%s:%d-AlarmIn%02d", Address(), Port(), n);
      input.bEnabled = 0;
      input.wAlarmInNumber = static_cast<uint16_t>(n);
    }
  }

  /// The record stays valid until the next Add.
  qavObject& Add(const qavObject& values, ObjectType type, int index) {
    qavObject& object = m_objects.emplace_back(values);
    object.nDeviceID = m_context.deviceID;
    object.objectID = {.bType = type, .bGroup = 1, .bIndex = static_cast<uint8_t>(index)};
    std::ranges::copy(m_reply[Reply::kMac], object.objectID.bMACAddress);
    object.bEnabled = 1;
    return object;
  }

  void CopyTitle(qavObject& object, int n) const {
    if (n > Reply::kTitleCount) return;
    const ChannelTitle title = m_reply[Reply::kTitles.Nth(static_cast<size_t>(n - 1))];
    const size_t width = m_model.objects == ObjectTemplate::kRecorderWideTitles ? 2 : 1;
    for (size_t i = 0; i < title.size() / width; ++i) object.szTitle[i] = title[i * width];
  }

  const char* Address() const { return m_context.address.c_str(); }
  int Port() const { return static_cast<int>(m_context.port); }

  const ByteReader& m_reply;
  const Model& m_model;
  const ObjectListContext& m_context;
  std::vector<qavObject> m_objects;
};

}  // namespace

std::optional<ObjectList> ReadObjectList(ByteSpan reply, const ObjectListContext& context) {
  if (reply.size() < Reply::kTitles.offset) return std::nullopt;
  const ByteReader in(reply);
  ObjectList list{
      .type = {in[Reply::kDeviceType]}, .clock = ReadClock(in), .loginFlags = context.loginFlags};
  // On a recorder the last right includes the others.
  if (list.type.IsTypeDvr() && list.loginFlags[3]) list.loginFlags.fill(true);

  const Model* model = FindModel(list.type);
  if (model == nullptr || model->objects == ObjectTemplate::kNone) return list;
  list.kind = KindOf(list.type);
  ObjectListContext granted = context;
  granted.loginFlags = list.loginFlags;
  list.objects = CRecordBuilder(in, *model, granted).Build();
  list.info = {.model = std::string(model->text),
               .firmware = ReadFirmware(in),
               .objectID = list.objects.front().objectID,
               .webPort = in[Reply::kWebPort],
               .deviceTime = in[Reply::kDeviceTime],
               .tzi = list.clock.tzi};
  return list;
}

std::optional<DeviceType> ReadCameraType(ByteSpan reply) {
  const ByteReader in(reply);
  if (!in.Has(Reply::kCameraType)) return std::nullopt;
  return DeviceType{in[Reply::kCameraType]};
}

}  // namespace karu
