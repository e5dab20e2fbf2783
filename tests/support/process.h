// The library as a host process sees it: loaded by name, with its threads, handles and log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "karu/karu.h"
#include "tests/support/wait.h"

namespace karu::test {

/// The built library that lies beside the executable. Destruction unloads it without Release.
class CLibrary {
 public:
  /// Loads it; throws std::runtime_error when it or one of its exports is missing.
  CLibrary() { Load(); }
  ~CLibrary() { Unload(); }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  /// Each does nothing when done already. The exports are null while unloaded.
  void Load();
  void Unload();

  /// Asks the system, which keeps a library that something still holds on to.
  static bool IsMapped();

  decltype(&karu::kr_init) kr_init = nullptr;
  decltype(&karu::CreateDevice) CreateDevice = nullptr;
  decltype(&karu::kr_execute) kr_execute = nullptr;
  decltype(&karu::Release) Release = nullptr;

 private:
  friend class CFailingImport;

  void* m_module = nullptr;
};

/// Makes every call that the loaded library makes of one system function fail, until destruction,
/// by pointing its entry in the library's import table elsewhere. Only a DLL has such a table: see
/// IsPossible. Known are "WSACreateEvent" and "WSAEventSelect"; the library must stay loaded.
class CFailingImport {
 public:
  /// Throws std::runtime_error when the library does not import the function.
  CFailingImport(const CLibrary& library, std::string_view function);
  ~CFailingImport();
  CFailingImport(const CFailingImport&) = delete;
  CFailingImport& operator=(const CFailingImport&) = delete;

  static bool IsPossible();

 private:
  void** m_entry = nullptr;
  void* m_original = nullptr;
};

/// Of the whole process. A simulated device has one thread, and closes its side of a connection a
/// moment after the library has: compare with Eventually.
size_t CountThreads();
size_t CountSockets();

/// Descriptors, or kernel handles, of every kind. On Windows the standard library's locks make
/// handles when first contended, so look for growth over many rounds, not for an exact number.
size_t CountHandles();

/// The processor time used by the thread that made it, to be read only while that thread runs. One
/// that uses hardly any is waiting: for a lock, or in a call to the system, which may wake it now
/// and then to look at a stop signal.
class CThreadTime {
 public:
  CThreadTime();
  ~CThreadTime();
  CThreadTime(const CThreadTime&) = delete;
  CThreadTime& operator=(const CThreadTime&) = delete;

  std::chrono::nanoseconds Used() const;

  /// Returns once the thread has used less than a tenth of an `interval`.
  void WaitUntilWaiting(Duration interval = 1s, Duration limit = kPatience) const;

 private:
  intptr_t m_clock;  ///< The system's name for the thread's clock.
};

/// Takes the library's log instead of letting it through. At most one may exist, and it must be
/// made before the library has threads and outlive them.
class CLogCapture {
 public:
  CLogCapture();
  ~CLogCapture();
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  std::string Text() const;
  size_t Count(std::string_view part) const;
  bool Contains(std::string_view part) const { return Count(part) > 0; }
  void WaitFor(std::string_view part, size_t count = 1, Duration limit = kPatience) const;

  /// Forgets what has been logged so far.
  void Clear();

 private:
  class CTap;

  std::unique_ptr<CTap> m_tap;
  size_t m_forgotten = 0;
};

}  // namespace karu::test
