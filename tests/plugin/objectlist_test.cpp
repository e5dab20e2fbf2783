// The objects and the device information that a host gets for each model.
#include <ctime>

#include "tests/plugin/fixture.h"

namespace karu::test {
namespace {

constexpr uint8_t kObjectList = 0x73;

struct Values {
  uint32_t caps = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
  const char* iToL = "00 00 00 00";
  uint32_t m = 0;
};

/// The 260 bytes of one record of device 7.
Bytes Object(const char* typeGroupIndex, const std::string& name, const Values& values = {},
             const std::string& title = "") {
  const Bytes id = Hex(typeGroupIndex);
  Bytes record(260);
  Put32(record, 0, 7);
  Put(record, 8, Bytes{id[0], 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, id[1], id[2], 0});
  Put(record, 18, TextBytes("127.0.0.1:4520-" + name));
  record[82] = 1;
  Put32(record, 84, values.caps);
  Put32(record, 88, values.a);
  Put32(record, 92, values.b);
  Put32(record, 96, values.c);
  Put32(record, 100, values.d);
  Put32(record, 104, values.e);
  Put32(record, 112, values.f);
  Put32(record, 116, values.g);
  Put32(record, 120, values.h);
  Put(record, 132, Hex(values.iToL));
  Put32(record, 136, values.m);
  Put(record, 141, TextBytes(title));
  return record;
}

class Objects : public PluginTest {
 protected:
  /// Lets the one connected device describe itself anew.
  Record Fetch(const ObjectList& list) {
    if (m_simulated.empty()) Connect();
    m_simulated.front().Change([&](DeviceSettings& settings) { settings.objects = list; });
    return m_device.Run(QAV_CMD_OBJECT_LIST);
  }

  /// With two channels, one alarm output and two alarm inputs, whose records end every list.
  void ExpectList(ObjectList list, uint32_t kind, std::vector<Bytes> expected) {
    list.channels = 2;
    expected.push_back(Object("17 01 01", "AlarmOut01", {.caps = 0x400}));
    expected.push_back(Object("05 01 01", "AlarmIn01"));
    expected.push_back(Object("05 01 02", "AlarmIn02"));
    for (size_t input = 1; input <= 2; ++input) {
      Bytes& record = expected[expected.size() - 3 + input];
      record[82] = 0;
      Put16(record, 206, input);
    }

    const Record result = Fetch(list);
    EXPECT_EQ(result.As<qavObjects>().nKind, kind);
    ASSERT_EQ(result.objects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ToHex(BytesOf(result.objects[i])), ToHex(expected[i])) << "record " << i;
    }
  }
};

TEST_F(Objects, OfAVideoServer) {
  const Values channel{0x39, 0x145F90,   0x80044, 0x80000,       0,   0,
                       0x16, 0x3FFFFFFF, 0x7C,    "08 10 01 0B", 2000};
  ExpectList({.model = 0x2002, .titles = {"Sixteen letters!", "Yard"}}, 2,
             {Object("02 01 00", "02CH", {.c = 0x80000}),
              Object("04 01 01", "02CH-01", channel, "Sixteen letters!"),
              Object("04 01 02", "02CH-02", channel, "Yard")});
}

TEST_F(Objects, OfACameraThatCountsItsStreams) {
  const Values channel{0x39, 0xD55F90, 0x80006, 0x80000, 0, 0, 0, 0, 0, "08 10 01 0B", 2000};
  const Values stream{0x39, 0x145F90,   0x80006, 0x80000,       0,   0,
                      0x1A, 0x21084211, 0x7C,    "08 10 01 0B", 2000};
  ExpectList({.model = 0x4002, .titles = {"Door", "Yard"}}, 0x601,
             {Object("1B 00 00", "1CH"), Object("04 01 00", "1CH-01", channel, "Door"),
              Object("06 01 01", "1CH-01-Video01", stream, "Door"),
              Object("06 01 02", "1CH-01-Video02", stream, "Yard")});
}

TEST_F(Objects, OfACameraWithFixedStreams) {
  const Values channel{0x19, 0x145F10, 0x100006, 0x100000, 0, 0, 0, 0, 0, "08 10 01 0C", 2000};
  const Values stream{0x19, 0x145F10,   0x100006, 0x100000,      0,   0,
                      0x1A, 0x21084213, 0x7C,     "08 10 01 0C", 2000};
  ExpectList({.model = 0x4014, .titles = {"Sixteen letters!", "Yard"}}, 0x601,
             {Object("1B 00 00", "1CH"), Object("04 01 00", "1CH-01", channel, "Sixteen letters!"),
              Object("06 01 01", "1CH-01-Video01", stream, "Sixteen letters!_Video01"),
              Object("06 01 02", "1CH-01-Video02", stream, "Sixteen letters!_Video02")});
}

TEST_F(Objects, OfARecorderWithWideOrNarrowTitles) {
  const Values channel{0x503B, 0xCF90,     0x400044, 0x400000,      0xD, 0xF0F,
                       0x16,   0x3FFFFFFF, 0x7C,     "08 10 01 0E", 2048};
  const std::vector<std::string> titles = {"E-n-t-r-a-n-c-e-", "Y.a.r.d."};
  const Bytes device = Object("01 01 00", "02CH", {.c = 0x400000});
  ExpectList({.model = 0x8003, .titles = titles}, 1,
             {device, Object("04 01 01", "02CH-01", channel, "Entrance"),
              Object("04 01 02", "02CH-02", channel, "Yard")});
  ExpectList({.model = 0x8011, .titles = titles}, 1,
             {device, Object("04 01 01", "02CH-01", channel, titles[0]),
              Object("04 01 02", "02CH-02", channel, titles[1])});
}

TEST_F(Objects, OfANetworkRecorder) {
  Connect({.objects = {.model = kNvr}, .loginFlags = 0x7});
  const Values channel{0x502B, 0xFE5F90, 0x80006, 0x180000, 0xD, 0xF0F, 0x16, 0x3FFFFFFF, 0x7C};
  ExpectList({.model = 0x8102}, 1,
             {Object("01 01 00", "02CH", {.caps = 0x300, .c = 0x180000}),
              Object("04 01 01", "02CH-01", channel, "127.0.0.1:4520-02CH-01"),
              Object("04 01 02", "02CH-02", channel, "127.0.0.1:4520-02CH-02")});
}

TEST_F(Objects, EveryModelHasItsNameItsRecordsAndItsValues) {
  struct Case {
    uint16_t model;
    const char* name;
    size_t records;                             // With 4 channels and no alarms.
    uint32_t caps, channelA, streamA, streamG;  // Of cameras only.
  };
  const Case cases[] = {
      {0x2001, "KWG-201", 5},
      {0x2002, "KWG-202", 5},
      {0x4001, "KWB-401", 6, 0x39, 0x145F90, 0x145F90, 0x21084211},
      {0x4002, "KWX-402", 6, 0x39, 0xD55F90, 0x145F90, 0x21084211},
      {0x4003, "KWX-403", 6, 0x39, 0xD55F90, 0x145F90, 0x21084211},
      {0x4004, "KWX-404", 6, 0x2000039, 0xD55F90, 0xD55F90, 0x21084211},
      {0x4005, "KWX-405", 6, 0x39, 0xD55F90, 0xD55F90, 0x21084211},
      {0x4011, "KWB-411", 4, 0x39, 0x145F90, 0x145F90, 0x21084211},
      {0x4012, "KWF-412", 4, 0x39, 0x80, 0x80, 0x21084211},
      {0x4013, "KWF-413", 4, 0x39, 0x80, 0x80, 0x21084211},
      {0x4014, "KWB-414", 4, 0x19, 0x145F10, 0x145F10, 0x21084213},
      {0x4015, "KWX-415", 8, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
      {0x4016, "KWX-416", 8, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
      {0x4017, "KWX-417", 8, 0x2000039, 0xF55F10, 0xF55F10, 0x21084213},
      {0x4018, "KWX-418", 8, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
      {0x4019, "KWX-419", 8, 0x2000039, 0xF55F10, 0xF55F10, 0x21084213},
      {0x401A, "KWX-41A", 8, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
      {0x401B, "KWH-41B", 8, 0x39, 0xF55F10, 0xF55F10, 0x21084213},
      {0x8001, "HJL-801", 5},
      {0x8003, "HJL-803", 5},
      {0x8004, "HJL-804", 5},
      {0x8011, "HJL-811", 5},
      {0x8101, "VYQ-901", 5},
      {0x8102, "VYQ-902", 5},
      {0x8103, "VYM-903", 5},
      {0x8104, "VYM-904", 5},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const auto objects = Fetch({.model = each.model, .alarmIns = 0, .alarmOuts = 0}).objects;
    qavDeviceInfo info;
    m_device->GetDeviceInfo(&info);
    EXPECT_STREQ(info.szModelName, each.name);
    ASSERT_EQ(objects.size(), each.records);
    if (each.caps == 0) continue;
    EXPECT_EQ(objects[1].nCapabilities, each.caps);
    EXPECT_EQ(objects[1].nValueA, each.channelA);
    EXPECT_EQ(objects.back().nCapabilities, each.caps);
    EXPECT_EQ(objects.back().nValueA, each.streamA);
    EXPECT_EQ(objects.back().nValueG, each.streamG);
  }
}

TEST_F(Objects, TheRightsOfTheLoginDecideARecordersChannelValues) {
  struct Case {
    uint16_t model;
    uint8_t loginFlags;
    std::array<uint32_t, 4> capsADE;
  };
  const Case cases[] = {
      {0x8001, 0x0, {0x503B, 0xCF90, 0xD, 0xF0F}},
      {0x8001, 0x8, {0x4009, 0, 0, 0}},
      {0x8001, 0x9, {0x400B, 0, 0xD, 0xF0F}},
      {0x8004, 0xA, {0x4019, 0, 0, 0}},
      {0x8011, 0xC, {0x4029, 0xCF90, 0, 0}},
      {0x8102, 0x0, {0x502B, 0, 0, 0}},
      {0x8101, 0x8, {0x402B, 0, 0xD, 0xF0F}},
      {0x8103, 0xC, {0x402B, 0xFE5F90, 0xD, 0xF0F}},
      {0x8104, 0x8, {0x402B, 0, 0, 0}},
      {0x8104, 0x9, {0x402B, 0, 0xD, 0xF0F}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.model << " " << int{each.loginFlags});
    StartOver();
    Connect({.objects = {.model = each.model}, .loginFlags = each.loginFlags});
    const qavObject c = m_device.Run(QAV_CMD_OBJECT_LIST).objects.at(1);
    EXPECT_EQ((std::array{c.nCapabilities, c.nValueA, c.nValueD, c.nValueE}), each.capsADE);
  }
}

TEST_F(Objects, TheRightsThatARecordersListGrantsLastUntilTheNextLogin) {
  CSimulatedDevice& device = Connect({.objects = {.model = 0x8001}, .loginFlags = 0x0});
  device.Change([](DeviceSettings& settings) { settings.objects.model = 0x8102; });
  const qavObject c = m_device.Run(QAV_CMD_OBJECT_LIST).objects.at(1);
  EXPECT_EQ((std::array{c.nCapabilities, c.nValueA, c.nValueD, c.nValueE}),
            (std::array<uint32_t, 4>{0x502B, 0xFE5F90, 0xD, 0xF0F}));

  m_device.Disconnect();
  m_device.Connect(device.Info());
  const qavObject next = m_device.Run(QAV_CMD_OBJECT_LIST).objects.at(1);
  EXPECT_EQ((std::array{next.nCapabilities, next.nValueA, next.nValueD, next.nValueE}),
            (std::array<uint32_t, 4>{0x502B, 0, 0, 0}));
}

TEST_F(Objects, CarryTheDevicesTimeZone) {
  const std::pair<DeviceZone, int> biases[] = {
      {{-9, 0x1E}, 540}, {{5, 0x19}, -315}, {{-5, 0x32}, 330}, {{0, 0x4B}, -45}, {{-128}, -7680},
  };
  for (const auto& [zone, bias] : biases) {
    EXPECT_EQ(Fetch({.zone = zone}).As<qavObjects>().tzi.Bias, bias);
  }

  DeviceZone zone{-5, 0, true, {2, 1, 6, 1}, {10, 0, 3, 2}, 30};
  Bytes expected(172);
  Put32(expected, 0, 300);
  Put(expected, 68, Hex("0000 0B00 0300 0100 0300"));
  Put(expected, 152, Hex("0000 0300 0600 0200 0200"));
  Put(expected, 168, Hex("E2FFFFFF"));
  EXPECT_EQ(BytesOf(Fetch({.zone = zone}).As<qavObjects>().tzi), expected);

  zone.daylight = false;
  EXPECT_EQ(BytesOf(Fetch({.zone = zone}).As<qavObjects>().tzi), Join(Hex("2C01"), Bytes(170)));
}

TEST_F(Objects, TitlesAndOutputStatesBeyondSixteenAreEmpty) {
  const auto objects = Fetch({.model = kDvr8011,
                              .channels = 255,
                              .alarmIns = 255,
                              .alarmOuts = 255,
                              .zone = kCentralEurope})
                           .objects;
  ASSERT_EQ(objects.size(), 766U);
  EXPECT_STREQ(objects[16].szTitle, "Title 16");
  EXPECT_STREQ(objects[255].szName, "127.0.0.1:4520-255CH-255");
  EXPECT_EQ(objects[765].wAlarmInNumber, 255);
  for (size_t i = 17; i < objects.size(); ++i) {
    ASSERT_STREQ(objects[i].szTitle, "") << i;
    ASSERT_EQ(objects[i].nAlarmOutState, 0U) << i;
  }
}

TEST_F(Objects, AShortListReadsAsZerosAndOneWithoutItsHeadEndsTheConnection) {
  CSimulatedDevice& device = Connect();
  device.Ignore(kObjectList);
  CConnection& connection = device.WaitForControl(Role::kEvents);
  const Bytes whole = ObjectListData({.model = kDvr8011, .zone = kCentralEurope});

  // What follows in the same receive must not be taken for the missing bytes.
  Command command = m_device.Start(QAV_CMD_OBJECT_LIST);
  connection.Send(
      Join(ControlPacket(0x74, Slice(whole, 0, 28)), ControlPacket(0x79, Pattern(400))));
  const Record result = m_device.Await(command);
  ASSERT_EQ(result.objects.size(), 8U);
  EXPECT_STREQ(result.objects[1].szTitle, "");
  EXPECT_EQ(result.As<qavObjects>().tzi.DaylightBias, 0);

  command = m_device.Start(QAV_CMD_OBJECT_LIST);
  connection.Reply(0x74, Slice(whole, 0, 27));
  EXPECT_EQ(m_device.Await(command).pData, nullptr);
  connection.WaitForClose();
  EXPECT_EQ(m_host.Describe(), (Lines{"result 5: 0", "result 5: 1", "event 102"}));
}

TEST_F(Objects, AnUnknownModelIsNotSupportedAndEndsTheConnection) {
  CSimulatedDevice& unlisted = Simulate(0x8002);
  m_device.Start(QAV_CMD_DEVICE_CONNECT, unlisted.Info());
  unlisted.WaitForControl(Role::kEvents).WaitForClose();
  EXPECT_EQ(m_host.Describe(), (Lines{"result 1: 52", "event 102"}));

  StartOver();
  CConnection& connection = Connect().WaitForControl(Role::kEvents);
  connection.Reply(0x74, ObjectListData({.model = 0x4006}));
  connection.WaitForClose();
  ASSERT_EQ(m_host.Describe(), (Lines{"event 103", "event 102"}));
  const auto empty = m_host.History()[0].As<qavObjects>();
  EXPECT_EQ(empty.nKind, 0U);
  EXPECT_EQ(empty.nCount, 0U);
}

TEST_F(Objects, CompleteTheDeviceInformationAndLeaveTheHostsFieldsAlone) {
  Simulate({.objects = {.zone = {.hours = 2}}});
  // No field is empty or has a terminator, so a byte that is lost or misplaced shows.
  Bytes given = Pattern(1172);
  for (uint8_t& byte : given) byte |= 1;
  Put32(given, 192, 1);
  Put(given, 202, Hex("'127.0.0.1' 00"));
  Put32(given, 460, 4520);
  const time_t before = std::time(nullptr);
  ASSERT_EQ(m_device.Await(m_device.Start(QAV_CMD_DEVICE_CONNECT2, given.data())).status, 0U);

  Bytes expected = given;
  const std::pair<size_t, size_t> cleared[] = {
      {64, 64}, {458, 2}, {510, 22}, {563, 129}, {989, 183}};
  for (const auto& [offset, size] : cleared) Put(expected, offset, Bytes(size));
  Put(expected, 64, TextBytes("HJL-801"));
  Put(expected, 196, Hex("02 11 22 33 44 55"));
  Put32(expected, 464, 8080);
  Put(expected, 563, TextBytes("3.2.1001"));
  Put(expected, 996, Hex("88FFFFFF"));

  qavDeviceInfo2 wide;
  qavDeviceInfo narrow;
  std::memset(&wide, 0xEE, sizeof wide);
  ASSERT_EQ(m_device->GetDeviceInfo2(&wide), 0);
  ASSERT_EQ(m_device->GetDeviceInfo(&narrow), 0);
  for (uint32_t* clock : {&wide.nDeviceTime, &narrow.nDeviceTime}) {
    EXPECT_GE(*clock, 1300000000U);
    EXPECT_LE(*clock, 1300000001 + std::time(nullptr) - before);
    *clock = 0;
  }
  EXPECT_EQ(ToHex(BytesOf(wide)), ToHex(expected));
  EXPECT_EQ(ToHex(BytesOf(narrow)), ToHex(Join(Slice(expected, 0, 510), Slice(expected, 532, 159),
                                               Bytes(3), Slice(expected, 692, 476))));

  Fetch({.webPort = 0});
  m_device->GetDeviceInfo(&narrow);
  EXPECT_EQ(narrow.nWebPort, 8080U) << "a list without a web port keeps the known one";
  EXPECT_EQ(m_device->GetDeviceInfo(nullptr), 3);
  EXPECT_EQ(m_device->GetDeviceInfo2(nullptr), 3);
}

}  // namespace
}  // namespace karu::test
