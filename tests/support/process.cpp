#include "tests/support/process.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/network.h"

#ifdef _WIN32
#include <winsock2.h>
// Needs winsock2.h first.
#include <windows.h>
// Needs windows.h first.
#include <tlhelp32.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#endif

namespace karu::test {

#ifdef _WIN32

namespace {

// The executable's folder is the first that Windows searches.
void* OpenModule() {
  const HMODULE module = LoadLibraryA(KARU_LIBRARY_FILE);
  if (module == nullptr) {
    throw std::runtime_error("cannot load " KARU_LIBRARY_FILE ": error " +
                             std::to_string(GetLastError()));
  }
  return module;
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// Wine does not count handles. Both systems hand out low multiples of 4, so they can be probed.
std::vector<intptr_t> OpenHandles() {
  constexpr intptr_t kStep = 4;
  constexpr intptr_t kLongestGap = 512 * kStep;
  std::vector<intptr_t> handles;
  for (intptr_t handle = kStep, last = 0; handle - last < kLongestGap; handle += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags)) {
      handles.push_back(last = handle);
    }
  }
  return handles;
}

WSAEVENT WSAAPI FailToCreateEvent() {
  WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
  return WSA_INVALID_EVENT;
}

int WSAAPI FailToSelectEvents(SOCKET /*socket*/, WSAEVENT /*event*/, long /*events*/) {
  WSASetLastError(WSAENOBUFS);
  return SOCKET_ERROR;
}

void* FailureOf(std::string_view function) {
  if (function == "WSACreateEvent") return reinterpret_cast<void*>(FailToCreateEvent);
  if (function == "WSAEventSelect") return reinterpret_cast<void*>(FailToSelectEvents);
  throw std::invalid_argument("no failure for " + std::string(function));
}

/// Where the loader has put the address of a function that the module imports by name.
void** FindImport(void* module, std::string_view function) {
  auto* const base = static_cast<uint8_t*>(module);
  const auto at = [base](DWORD offset) { return base + offset; };
  const auto& dos = *reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto& headers = *reinterpret_cast<const IMAGE_NT_HEADERS*>(at(dos.e_lfanew));
  const IMAGE_DATA_DIRECTORY& imports =
      headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(imports.VirtualAddress));
       dll->Name != 0; ++dll) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(at(dll->OriginalFirstThunk));
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(at(dll->FirstThunk));
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto& byName = *reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          at(static_cast<DWORD>(names->u1.AddressOfData)));
      if (function == reinterpret_cast<const char*>(byName.Name)) {
        return reinterpret_cast<void**>(&entries->u1.Function);
      }
    }
  }
  throw std::runtime_error("the library does not import " + std::string(function));
}

/// The library's threads may be calling through the entry meanwhile.
void* Exchange(void** entry, void* value) {
  DWORD protection = 0;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  void* const old = InterlockedExchangePointer(entry, value);
  VirtualProtect(entry, sizeof *entry, protection, &protection);
  return old;
}

}  // namespace

bool CLibrary::IsMapped() { return GetModuleHandleA(KARU_LIBRARY_FILE) != nullptr; }

CFailingImport::CFailingImport(const CLibrary& library, std::string_view function)
    : m_entry(FindImport(library.m_module, function)),
      m_original(Exchange(m_entry, FailureOf(function))) {}

CFailingImport::~CFailingImport() { Exchange(m_entry, m_original); }

bool CFailingImport::IsPossible() { return true; }

CThreadTime::CThreadTime()
    : m_clock(reinterpret_cast<intptr_t>(
          OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId()))) {
  if (m_clock == 0) throw std::runtime_error("no handle for the thread");
}

CThreadTime::~CThreadTime() { CloseHandle(reinterpret_cast<HANDLE>(m_clock)); }

std::chrono::nanoseconds CThreadTime::Used() const {
  const auto thread = reinterpret_cast<HANDLE>(m_clock);
  DWORD exitCode = 0;
  FILETIME creation{}, exited{}, kernel{}, user{};
  // Wine gives an ended thread no time at all, which would read as a wait.
  if (!GetExitCodeThread(thread, &exitCode) || exitCode != STILL_ACTIVE ||
      !GetThreadTimes(thread, &creation, &exited, &kernel, &user)) {
    throw std::runtime_error("the thread has ended");
  }
  const auto ticks = [](FILETIME time) {
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  // In ticks of 100 ns.
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}

size_t CountThreads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{.dwSize = sizeof entry};
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// OutputDebugStringA hands its text to a debugger by raising an exception.
class CLogCapture::CTap {
 public:
  CTap() {
    s_tap = this;
    m_handler = AddVectoredExceptionHandler(1, OnException);
  }
  ~CTap() { RemoveVectoredExceptionHandler(m_handler); }

  std::string Text() {
    const std::lock_guard lock(m_mutex);
    return m_text;
  }

 private:
  static LONG WINAPI OnException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode != DBG_PRINTEXCEPTION_C) return EXCEPTION_CONTINUE_SEARCH;
    const std::lock_guard lock(s_tap->m_mutex);
    s_tap->m_text += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static inline CTap* s_tap;
  void* m_handler;
  std::mutex m_mutex;
  std::string m_text;
};

#else

namespace {

std::string LibraryPath() {
  return std::filesystem::read_symlink("/proc/self/exe").replace_filename(KARU_LIBRARY_FILE);
}

void* OpenModule() {
  void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw std::runtime_error(dlerror());
  return module;
}

void CloseModule(void* module) { dlclose(module); }

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

std::vector<intptr_t> NumberedEntries(const char* folder) {
  std::vector<intptr_t> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    numbers.push_back(std::stol(entry.path().filename()));
  }
  return numbers;
}

std::vector<intptr_t> OpenHandles() { return NumberedEntries("/proc/self/fd"); }

}  // namespace

bool CLibrary::IsMapped() {
  void* module = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);
  return module != nullptr;
}

CFailingImport::CFailingImport(const CLibrary& /*library*/, std::string_view function) {
  throw std::runtime_error("no import table to change for " + std::string(function));
}

CFailingImport::~CFailingImport() = default;

bool CFailingImport::IsPossible() { return false; }

CThreadTime::CThreadTime() {
  clockid_t clock{};
  if (pthread_getcpuclockid(pthread_self(), &clock) != 0) {
    throw std::runtime_error("no clock for the thread");
  }
  m_clock = clock;
}

CThreadTime::~CThreadTime() = default;

std::chrono::nanoseconds CThreadTime::Used() const {
  timespec time{};
  if (clock_gettime(static_cast<clockid_t>(m_clock), &time) != 0) {
    throw std::runtime_error("the thread has ended");
  }
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

size_t CountThreads() { return NumberedEntries("/proc/self/task").size(); }

// Points standard error at a file in memory. What explains a dying process must still get out: the
// sanitizers are given the original descriptor, and an abort first copies the file there.
class CLogCapture::CTap {
 public:
  CTap() {
    s_file = memfd_create("log", 0);
    s_original = dup(STDERR_FILENO);
    if (s_file < 0 || s_original < 0) throw std::runtime_error("cannot capture the log");
    fcntl(s_file, F_SETFL, O_APPEND);
    SendReportsTo(s_original);
    m_abortHandler = std::signal(SIGABRT, OnAbort);
    dup2(s_file, STDERR_FILENO);
  }

  ~CTap() {
    dup2(s_original, STDERR_FILENO);
    std::signal(SIGABRT, m_abortHandler);
    SendReportsTo(STDERR_FILENO);
    close(s_original);
    close(s_file);
  }

  static std::string Text() {
    std::string text;
    char piece[4096];
    for (ssize_t size = 0; (size = pread(s_file, piece, sizeof piece, std::ssize(text))) > 0;) {
      text.append(piece, static_cast<size_t>(size));
    }
    return text;
  }

 private:
  static void SendReportsTo(intptr_t descriptor) {
    // GCC's undefined-behaviour sanitizer is a runtime of its own, beside the other one.
    for (const char* runtime : {static_cast<const char*>(nullptr), "libubsan.so.1"}) {
      void* module = dlopen(runtime, RTLD_NOW | RTLD_NOLOAD);
      if (module == nullptr) continue;
      if (void* setter = dlsym(module, "__sanitizer_set_report_fd")) {
        reinterpret_cast<void (*)(intptr_t)>(setter)(descriptor);
      }
      dlclose(module);
    }
  }

  static void OnAbort(int /*signal*/) {
    char piece[4096];
    off_t offset = 0;
    for (ssize_t size = 0; (size = pread(s_file, piece, sizeof piece, offset)) > 0;
         offset += size) {
      if (write(s_original, piece, static_cast<size_t>(size)) < 0) break;
    }
  }

  static inline int s_file;
  static inline int s_original;
  void (*m_abortHandler)(int);
};

#endif

namespace {

template <typename Function>
void Resolve(Function*& function, void* module, const char* name) {
  function = reinterpret_cast<Function*>(FindSymbol(module, name));
  if (function == nullptr) throw std::runtime_error(std::string("no export ") + name);
}

}  // namespace

void CLibrary::Load() {
  if (m_module != nullptr) return;
  m_module = OpenModule();
  Resolve(kr_init, m_module, "kr_init");
  Resolve(CreateDevice, m_module, "CreateDevice");
  Resolve(kr_execute, m_module, "kr_execute");
  Resolve(Release, m_module, "Release");
}

void CLibrary::Unload() {
  if (m_module == nullptr) return;
  CloseModule(m_module);
  m_module = nullptr;
  kr_init = nullptr;
  CreateDevice = nullptr;
  kr_execute = nullptr;
  Release = nullptr;
}

size_t CountHandles() { return OpenHandles().size(); }

size_t CountSockets() {
  return static_cast<size_t>(std::ranges::count_if(OpenHandles(), IsSocket));
}

CLogCapture::CLogCapture() : m_tap(std::make_unique<CTap>()) {}

CLogCapture::~CLogCapture() = default;

std::string CLogCapture::Text() const { return m_tap->Text().substr(m_forgotten); }

size_t CLogCapture::Count(std::string_view part) const {
  const std::string text = Text();
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void CLogCapture::WaitFor(std::string_view part, size_t count, Duration limit) const {
  if (!Eventually([&] { return Count(part) >= count; }, limit)) {
    throw CTimeout("the log text " + std::string(part));
  }
}

void CThreadTime::WaitUntilWaiting(Duration interval, Duration limit) const {
  const Clock::time_point deadline = Clock::now() + limit;
  for (std::chrono::nanoseconds before = Used();;) {
    std::this_thread::sleep_for(interval);
    const std::chrono::nanoseconds now = Used();
    if (now - before < interval / 10) return;
    if (Clock::now() > deadline) throw CTimeout("a thread to wait");
    before = now;
  }
}

void CLogCapture::Clear() { m_forgotten = m_tap->Text().size(); }

}  // namespace karu::test
