// The control stream, through the run loop and the reply handlers of each kind of session.
#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/stage.h"

namespace karu::test {
namespace {

Bytes EventTraffic(uint16_t model) {
  // The list goes out three times, so the second and third copies come to a session that has been
  // sent one already.
  const Bytes list =
      ControlPacket(0x74, ObjectListData({.model = model, .zone = kEasternAustralia}));
  return Join(list, list, list, EventPacket({.type = DeviceEvent::kAlarm, .time = 1300000000}),
              EventPacket({.type = DeviceEvent::kMotion}),
              EventPacket({.type = DeviceEvent::kVideoLoss}),
              ControlPacket(0x64, Hex("00 01 00000000 0000")), HeaderOnlyPacket(0x7E));
}

Bytes LiveTraffic(uint16_t model) {
  return Join(ControlPacket(0x74, ObjectListData({.model = model, .cameraType = kSixStreamCamera})),
              ControlPacket(0x5E, PositionData(2, {1, 2, 3})), ControlPacket(0x5E, PositionData(5)),
              ControlPacket(0x62, Hex("01 00 3D 01")), ControlPacket(0x62, Hex("01 00 65 01")),
              HeaderOnlyPacket(0x66));
}

Bytes SearchTraffic(uint16_t model) {
  // The second entry's 7200 to 7800 lies within the first's 3600 to 14400.
  const std::vector<Recording> day = {{0, 3600, 14400}, {0, 7200, 7800, true}};
  // The day's data has one layout for kNvr and another for the rest, so the seed has to follow the
  // model.
  return Join(HeaderOnlyPacket(0x88), ControlPacket(0x8A, CalendarData({1, 31})),
              ControlPacket(0x8C, model == kNvr ? NvrDayData(day) : DvrDayData(day)),
              HeaderOnlyPacket(0x94), HeaderOnlyPacket(0x92), HeaderOnlyPacket(0x98));
}

Bytes BackupTraffic() {
  return Join(HeaderOnlyPacket(0x88), ControlPacket(0x82, Hex("00")), HeaderOnlyPacket(0x84));
}

}  // namespace

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  for (const uint16_t model :
       {kVideoServer, kOldCamera, kTwoStreamCamera, kSixStreamCamera, kDvr, kDvr8011, kNvr}) {
    // A seed has the layout that Fuzz takes apart: the scene's bytes, then what the control
    // connection receives, which is the login's answer, the traffic and a logout (0x76). Without
    // the accepted login in front, the traffic would meet a session that is not logged in. Seven
    // models with four sessions each give 28 seeds.
    const auto add = [&](SessionKind session, const Bytes& traffic) {
      seeds.push_back(Join(BytesOf(Scene::For(session, model)), AcceptedLogin(), traffic,
                           ControlPacket(0x76, Hex("0200 0000"))));
    };
    add(kEventSession, EventTraffic(model));
    add(kLiveSession, LiveTraffic(model));
    add(kSearchSession, SearchTraffic(model));
    add(kBackupSession, BackupTraffic());
  }
  return seeds;
}

void Fuzz(ByteSpan input) {
  // Take also shortens the input, so it has to come before Play, which gets the remainder as the
  // control stream. The media script stays empty, and a media connection therefore closes at its
  // first receive. The digest is not used: a run fails through Require or a sanitizer.
  const Scene scene = Scene::Take(input);
  Play(scene, {.control = input, .cut = scene.Cut()});
}

}  // namespace karu::test
