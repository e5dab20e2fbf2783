#pragma once

#include <cstdint>
#include <type_traits>
#include <variant>

#include "karu/codes.h"
#include "karu/control.h"
#include "karu/media.h"
#include "karu/search.h"

namespace karu {

/// The library's own copy of a command's parameter block, if it keeps one.
using RequestData =
    std::variant<std::monostate, MediaRequest, TalkBlock, SearchControlBlock, CameraMenuBlock,
                 PtzControlBlock, HptzBlock, SearchDateRequest, AlarmOutBlock, AuthorityBlock,
                 AreaZoomBlock, ucObjectID, PositionBlock>;

/// What a device's reply looks its command up by.
struct RequestKey {
  qav_cmd_t nCmd;
  uint32_t nMediaID = 0;    ///< Of a media request.
  uint32_t nOperation = 0;  ///< Of a media request or an authority command.

  bool operator==(const RequestKey&) const = default;
};

/// A host command that has not been answered yet.
struct kr_request_t {
  uint32_t nReqID = 0;  ///< The host's. A request with id 0 is never answered.
  uint32_t nDeviceID = 0;
  RequestKey key;
  RequestData pReqData;
  uint32_t nTime = 0;      ///< Its age counts from this second.
  bool nDeferred = false;  ///< The queue's worker sends it, or answers it with nStatus.
  CommandStatus nStatus = QAV_OK;

  /// Null when there is none.
  void* Block() {
    const auto address = []<class T>(T& block) -> void* {
      return std::is_same_v<T, std::monostate> ? nullptr : &block;
    };
    return std::visit(address, pReqData);
  }
};

}  // namespace karu
