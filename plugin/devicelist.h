#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "karu/karu.h"
#include "platform/lock.h"
#include "platform/singleton.h"
#include "platform/taskthread.h"
#include "plugin/device.h"
#include "plugin/requestqueue.h"

namespace karu {

/// Owns the devices and their request queue, whose worker runs while there is a device. So a host
/// that only loads the library and unloads it again starts no thread. For any thread.
class CDeviceList : public CSingleton<CDeviceList>,
                    public std::enable_shared_from_this<CDeviceList> {
 public:
  /// Null when the worker cannot be started.
  IDevice* Add(uint32_t deviceID, DevSink* devSink, MediaSink* mediaSink);

  void Remove(const CDevice& device);
  void RemoveAll();

  /// No device calls a sink any more.
  void SilenceAll();

 private:
  /// The first one that was added with this id.
  std::shared_ptr<CDevice> Find(uint32_t deviceID);
  std::vector<std::shared_ptr<CDevice>> All();

  void RunWorker(const CEvent& stop);

  const std::shared_ptr<CRequestQueue> m_queue = std::make_shared<CRequestQueue>();
  CLock m_csDevice;  // Guards the list, and keeps the worker in step with it.
  std::vector<std::shared_ptr<CDevice>> m_lstDevice;
  CTaskThread m_worker;
};

}  // namespace karu
