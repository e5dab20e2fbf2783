#include "plugin/searchburst.h"

#include "platform/log.h"

namespace karu {
namespace {

constexpr uint32_t kBurstMs = 500;
constexpr uint32_t kMaxCommands = 16;

}  // namespace

bool CSearchBurst::Admit(uint32_t key, uint32_t tick) {
  const CScopedLock lock(m_lock);
  if (key != m_key) {
    Log("[KARU] Another Search %s Command has come!\n", Name());
    m_key = key;
    m_startTick.reset();
  }
  if (!IsWithinBurst(tick)) {
    Log("[KARU] Search %s Command Count Reset!\n", Name());
    if (m_cmd == QAV_CMD_SEARCH_DAY) {
      Log("[KARU] Search Day Command Tick: %d\n", static_cast<int>(tick));
    }
    m_startTick = tick;
    m_count = 0;
  }
  // There is no limit within the very first tick.
  if (m_count >= kMaxCommands && tick != m_startTick) return false;
  ++m_count;
  return true;
}

bool CSearchBurst::IsOpen(uint32_t tick) const {
  const CScopedLock lock(m_lock);
  return IsWithinBurst(tick);
}

bool CSearchBurst::IsWithinBurst(uint32_t tick) const {
  return m_startTick && tick - *m_startTick < kBurstMs;
}

}  // namespace karu
