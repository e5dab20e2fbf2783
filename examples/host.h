#pragma once

#include <cstdint>

#include "karu/karu.h"

/// Visits the recorder at that address and prints what it has to show. `createDevice` is the loaded
/// library's export. False when something that was asked for did not arrive.
bool RunHost(decltype(&karu::CreateDevice) createDevice, const char* address, uint32_t port);
