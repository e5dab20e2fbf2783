#include "platform/module.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* processExits) {
  if (reason == DLL_PROCESS_ATTACH) karu::OnProcessAttach();
  // At process exit the other threads are already gone, perhaps holding locks, and the system
  // closes every connection itself.
  if (reason == DLL_PROCESS_DETACH && processExits == nullptr) {
    karu::OnProcessDetach(karu::kDetachTimeoutMs);
  }
  return TRUE;
}
