#pragma once

#include <cstdint>

namespace lumo {

/// An answer of the rate-adaptation library. The value means nothing unless `valid` is 1.
template <typename Value>
struct KoviResult {
  uint8_t valid = 0;
  Value value{};
};

}  // namespace lumo
