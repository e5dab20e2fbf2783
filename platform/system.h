// What the portable files of this layer need from win32/ or posix/. Nothing above includes it.
#pragma once

#include <cstdint>
#include <functional>

namespace karu {

void WriteToDebugger(const char* text);

/// Never 0.
uintptr_t CurrentThreadId();

/// A thread with the process's default stack. Once started, it is joined or abandoned exactly once.
class CSystemThread {
 public:
  bool Start(std::function<void()> body);

  /// Waits until the thread has run its last instruction of this library.
  void Join();

  /// Gives up on a thread that does not return, and where the system can, keeps it from going on.
  void Abandon();

  /// For the thread's entry.
  intptr_t Run() {
    m_body();
    return m_leftEvent;
  }

 private:
  std::function<void()> m_body;
  intptr_t m_thread = 0;
  intptr_t m_leftEvent = 0;  ///< Only where the end of a thread cannot always be waited for.
};

}  // namespace karu
