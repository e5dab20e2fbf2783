#include "streams/controlsession.h"

namespace karu {

CommandStatus CControlSession::Open(const SessionSettings& settings) {
  Stop();
  const CommandStatus status = m_media.ReserveThread() ? CSession::Open(settings) : QAV_ERR_FAIL;
  if (status != QAV_OK) Stop();
  return status;
}

void CControlSession::Stop() {
  // In this order, because until the session is stopped a login can open the media connection.
  CSession::Stop();
  m_media.Stop();
}

void CControlSession::Join() {
  CSession::Join();
  m_media.Join();
}

void CControlSession::CloseStream() {
  m_media.Mute();
  m_media.Join();
  Close();
}

bool CControlSession::OpenMediaSession() {
  bool opened = true;
  UnlessClosed([&] {
    opened = m_media.Open({Address(), Port() + 1, Tag(), Clock()}, KeepAlive());
  });
  if (!opened) GiveUp();
  return opened;
}

}  // namespace karu
