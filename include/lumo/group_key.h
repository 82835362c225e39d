#pragma once

#include <cstdint>

namespace lumo {

/// Names the connection that a controller serves. Keys are compared by all bytes of `name` and
/// never by the length, so fill the bytes after the name's end the same way each time.
struct QoSGroupKey {
  char name[256] = {};
  uint32_t nameLength = 0;  ///< How much of the name is traced. More than 256 counts as 256.
};
static_assert(sizeof(QoSGroupKey) == 260);

}  // namespace lumo
