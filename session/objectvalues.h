// The capability bits and the values A to M of each model's object records. Their meaning is the
// host's. Each function gives a record in which nothing else is set.
#pragma once

#include "karu/objects.h"
#include "session/objectlist.h"
#include "wire/modeltable.h"

namespace karu {

qavObject DeviceValues(const Model& model);
qavObject ChannelValues(const Model& model, LoginFlags loginFlags);

/// Cameras only.
qavObject StreamValues(const Model& model);

}  // namespace karu
