#pragma once

#include <cstdint>

#include "session/session.h"
#include "streams/mediasession.h"

namespace karu {

/// A session whose login opens a media connection: live, search or backup. That connection outlasts
/// a loss of the control connection, and ends when the session is closed.
class CControlSession : public CSession, protected IMediaControl {
 public:
  CommandStatus Open(const SessionSettings& settings) override;
  void Stop() override;
  void Join() override;

 protected:
  CControlSession(ISessionOwner& owner, LoginMode loginMode, MediaStreamKind stream,
                  uint32_t channel)
      : CSession(owner, loginMode, channel), m_media(owner, *this, stream, channel) {}

  /// For OnLogin. False, with the session given up, when that fails.
  bool OpenMediaSession();

  /// Close, in an order that puts the stream's last record before the answer to its close command.
  void CloseStream();

  CMediaSession m_media;
};

}  // namespace karu
