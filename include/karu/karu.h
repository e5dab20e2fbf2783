// All that a host needs: the four exported functions, the interfaces and, through the headers
// below, every record and code.
//
// The slot order of the interfaces is the binary contract. None has a virtual destructor, because
// compilers disagree on how many slots that takes.
#pragma once

#include <stdint.h>

#include "karu/codes.h"
#include "karu/control.h"
#include "karu/deviceinfo.h"
#include "karu/discovery.h"
#include "karu/events.h"
#include "karu/media.h"
#include "karu/objects.h"
#include "karu/search.h"

#if !defined(KARU_BUILDING_LIBRARY)
#define KARU_EXPORT
#elif defined(_WIN32)
#define KARU_EXPORT __declspec(dllexport)
#else
#define KARU_EXPORT __attribute__((visibility("default")))
#endif

namespace karu {

/// Implemented by the host. Called from any thread, also from several at once.
class DevSink {
 public:
  virtual void OnResult(CommandResult* pResult) = 0;
  virtual void OnEvent(qavEvent* pEvent) = 0;

 protected:
  ~DevSink() = default;
};

/// Implemented by the host. Called from any thread, also from several at once.
class MediaSink {
 public:
  virtual void OnVideo(uint32_t nMediaID, VideoFrameRecord* pRecord) = 0;
  virtual void OnAudio(uint32_t nMediaID, AudioFrameRecord* pRecord) = 0;

 protected:
  ~MediaSink() = default;
};

/// One recorder or camera. Any thread may call it.
class IDevice {
 public:
  /// Starts a command (qav_cmd_t) and returns a CommandStatus. *pReqID is the host's id for the
  /// command and comes back in its CommandResult; a command with id 0 is carried out but, unless it
  /// is refused at once, not answered. The block is not used after the call.
  virtual int32_t Execute(int32_t nCmd, void* pParam, uint32_t* pReqID) = 0;

  /// Closes every connection and deletes the device; no sink is called for it afterwards. Not to be
  /// called from a sink call that one of the library's threads makes for this device.
  virtual int32_t Remove() = 0;

  virtual uint32_t GetID() = 0;
  virtual int32_t GetDeviceInfo(qavDeviceInfo* pInfo) = 0;
  virtual int32_t GetDeviceInfo2(qavDeviceInfo2* pInfo) = 0;

 protected:
  ~IDevice() = default;
};

extern "C" {

/// Sets the default sinks, of which the first also receives the discovery events. Returns 0.
KARU_EXPORT int32_t kr_init(DevSink* pDevSink, MediaSink* pMediaSink, const char* szUnused);

/// Makes a device that is not connected yet; null when memory is short. A null sink stands for the
/// default one. Devices with the same id share their pending commands, so keep ids distinct.
KARU_EXPORT IDevice* CreateDevice(uint32_t nUnused, uint32_t nDeviceID, DevSink* pDevSink,
                                  MediaSink* pMediaSink);

/// Runs a library-wide command (qav_cmd_t) and returns its CommandStatus.
KARU_EXPORT int32_t kr_execute(uint32_t nUnused, int32_t nCmd, void* pParam);

/// Removes every device and ends every thread. No other call may be in progress.
KARU_EXPORT void Release();
}

}  // namespace karu
