#include "plugin/devicelist.h"

#include <algorithm>
#include <new>

#include "platform/clock.h"
#include "platform/log.h"

namespace karu {

IDevice* CDeviceList::Add(uint32_t deviceID, DevSink* devSink, MediaSink* mediaSink) {
  const auto device = std::make_shared<CDevice>(deviceID, devSink, mediaSink, m_queue);
  const auto work = [self = shared_from_this()](const auto& stop) { self->RunWorker(*stop); };
  const CScopedLock lock(m_csDevice);
  m_lstDevice.push_back(device);
  if (m_lstDevice.size() == 1 && !m_worker.Start(work)) {
    m_lstDevice.clear();
    return nullptr;
  }
  return device.get();
}

void CDeviceList::Remove(const CDevice& device) {
  std::shared_ptr<CDevice> removed;
  {
    const CScopedLock lock(m_csDevice);
    const auto entry = std::ranges::find(m_lstDevice, &device, &std::shared_ptr<CDevice>::get);
    if (entry == m_lstDevice.end()) return;
    removed = *entry;
    m_lstDevice.erase(entry);
    if (m_lstDevice.empty()) m_worker.Stop();
  }
  removed->Shutdown();
  m_worker.Join();
}

void CDeviceList::RemoveAll() {
  for (const std::shared_ptr<CDevice>& device : All()) Remove(*device);
}

void CDeviceList::SilenceAll() {
  for (const std::shared_ptr<CDevice>& device : All()) device->Silence();
}

std::shared_ptr<CDevice> CDeviceList::Find(uint32_t deviceID) {
  const CScopedLock lock(m_csDevice);
  const auto entry = std::ranges::find(m_lstDevice, deviceID, &CDevice::GetID);
  return entry != m_lstDevice.end() ? *entry : nullptr;
}

std::vector<std::shared_ptr<CDevice>> CDeviceList::All() {
  const CScopedLock lock(m_csDevice);
  return m_lstDevice;
}

void CDeviceList::RunWorker(const CEvent& stop) {
  for (m_queue->WaitForPass(stop); !stop.IsSet(); m_queue->WaitForPass(stop)) {
    const std::optional<CRequestQueue::Entry> due = m_queue->BeginPass(CurrentTime());
    if (!due) continue;
    try {
      if (const std::shared_ptr<CDevice> device = Find(due->request.nDeviceID)) {
        device->RunDeferred(*due);
      } else {
        m_queue->Withdraw(due->ticket);
      }
    } catch (const std::bad_alloc&) {
      Log("[KARU Error] Request Queue Out of Memory!\n");
      m_queue->Withdraw(due->ticket);
    }
  }
}

}  // namespace karu
