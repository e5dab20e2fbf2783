// The little that the host needs from Windows and msvcrt.dll, since it is built without an SDK.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct MemoryRegion {
  void* pBase;
  void* pAllocationBase;
  uint32_t nAllocationProtection;
  size_t nSize;
  uint32_t nState;
  uint32_t nProtection;
  uint32_t nType;
};
constexpr uint32_t kMemoryFree = 0x10000;
constexpr uint32_t kPageNoAccess = 1;

extern "C" {

void* __stdcall LoadLibraryA(const char* szFile);
int __stdcall FreeLibrary(void* hModule);
void* __stdcall GetModuleHandleA(const char* szFile);
void* __stdcall GetProcAddress(void* hModule, const char* szName);
size_t __stdcall VirtualQuery(const void* pAddress, MemoryRegion* pRegion, size_t nSize);
uint32_t __stdcall GetTickCount();
void __stdcall Sleep(uint32_t nMs);
[[noreturn]] void __stdcall ExitProcess(uint32_t nStatus);

char* getenv(const char* szName);
int atoi(const char* szText);
int strcmp(const char* szLeft, const char* szRight);
[[gnu::format(printf, 1, 2)]] int printf(const char* szFormat, ...);
int fflush(void* pStream);
}
