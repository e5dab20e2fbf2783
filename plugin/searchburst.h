#pragma once

#include <cstdint>
#include <optional>

#include "karu/codes.h"
#include "platform/lock.h"

namespace karu {

/// A host asks for the same month or day once for each channel, all at once. This follows such a
/// burst for one of the two commands. For any thread.
class CSearchBurst {
 public:
  explicit CSearchBurst(qav_cmd_t cmd) : m_cmd(cmd) {}

  /// Counts a command for the month or day `key`. False when it is one too many.
  bool Admit(uint32_t key, uint32_t tick);

  /// Whether more commands of the last burst may still come.
  bool IsOpen(uint32_t tick) const;

  /// "Calendar" or "Day", for the log.
  const char* Name() const { return m_cmd == QAV_CMD_SEARCH_DAY ? "Day" : "Calendar"; }

 private:
  bool IsWithinBurst(uint32_t tick) const;

  const qav_cmd_t m_cmd;
  mutable CLock m_lock;  // Guards the three below.
  std::optional<uint32_t> m_startTick;
  uint32_t m_key = 0;
  uint32_t m_count = 0;
};

}  // namespace karu
