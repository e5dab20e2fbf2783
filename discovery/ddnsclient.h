#pragma once

#include <cstdint>
#include <string_view>

#include "discovery/ddnsprotocol.h"
#include "platform/event.h"
#include "platform/singleton.h"
#include "platform/socket.h"

namespace karu {

/// Asks the DDNS directory where a device is. Called by the threads of all sessions.
class CDdnsClient : public CSingleton<CDdnsClient> {
 public:
  /// One query, on a connection of its own; `mode` chooses between the directory's two services.
  /// The queries of the whole process go one at a time, in the order of their calls.
  ///
  /// `stop` ends every wait at once, except the system's lookup of the server's name.
  DdnsResult GetIPfromOmbrixDDNS(uint32_t mode, std::string_view ddnsID, DdnsAnswer& answer,
                                 const CEvent& stop);

 private:
  CSocketLibrary m_socketLibrary;
};

}  // namespace karu
