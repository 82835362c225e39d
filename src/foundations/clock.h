#pragma once

#include <cstdint>

#include <zu/clock.h>

#include "foundations/arithmetic.h"

namespace lumo {

/// The mock time while one is set, else the policy's clock.
template <typename Policy>
uint64_t NowUs() {
  const uint64_t mockUs = get_mock_time();
  return mockUs != ZU_NO_MOCK_TIME ? mockUs : static_cast<uint64_t>(Policy::now());
}

/// The service layer's millisecond tick. It wraps.
inline uint32_t NowMs() { return static_cast<uint32_t>(NowUs<low_tick_policy>() / kUsPerMs); }

}  // namespace lumo
