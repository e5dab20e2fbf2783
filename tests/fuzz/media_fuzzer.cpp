// The media stream, through the media session, the assembler and the parser, to the sink.
#include "tests/fuzz/fuzzer.h"
#include "tests/fuzz/stage.h"

namespace karu::test {

std::vector<Bytes> Seeds() {
  // Data of 300 and 2200 bytes exceeds the 200 that MediaPackets is given below, while 20 and 60
  // bytes stay under it.
  const std::vector<Frame> frames = {
      {.tick = 1, .data = Pattern(300)},
      {.kind = Frame::kAudio, .tick = 1, .data = Pattern(60)},
      {.kind = Frame::kAudio, .codec = 0, .tick = 2, .data = Pattern(60)},
      {.codec = 12, .byte16 = 19, .second = 1310000000, .tick = 2, .data = Pattern(20)},
      {.kind = Frame::kAudio, .codec = 0, .tick = 3, .data = Pattern(2200)},
  };
  std::vector<Bytes> seeds;
  for (const uint16_t model : {kOldCamera, kSixStreamCamera, kDvr, kDvr8011, kNvr}) {
    const auto add = [&](SessionKind session, uint8_t code) {
      // The seed holds no login, because Fuzz supplies that on the control connection; all that
      // follows the scene is media.
      Bytes seed = BytesOf(Scene::For(session, model));
      for (const Frame& frame : frames)
        seed = Join(seed, MediaPackets(code, FrameBytes(frame), 200));
      seeds.push_back(seed);
    };
    add(kLiveSession, kLiveFrameCode);
    add(kSearchSession, kSearchFrameCode);
    add(kBackupSession, kBackupFrameCode);
  }
  return seeds;
}

void Fuzz(ByteSpan input) {
  const Scene scene = Scene::Take(input);
  const Bytes login = AcceptedLogin();
  // The same bytes are played twice, once in receives of at most Cut() bytes and once as large as
  // the buffers allow. The seeds' cut of 40 gives 40 * 40 + 1 = 1601 bytes, and a cut of 0 gives
  // single bytes. The digest depends on the order of the host's calls as well as on their content,
  // so a lost, split or reordered record makes the two differ.
  Require(Play(scene, {login, input, scene.Cut()}) == Play(scene, {login, input, SIZE_MAX}),
          "the host gets the same however the bytes are cut");
}

}  // namespace karu::test
