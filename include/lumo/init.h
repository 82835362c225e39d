#pragma once

#include <cstdint>

#include <lumo/export.h>

namespace lumo {

/// Connects the module's tracing to the utility library; creating a controller does so too.
/// Any thread may call it, any number of times. Always answers 0.
LUMO_API int32_t LUMOInit();

}  // namespace lumo
