#pragma once

#include <cstdint>

namespace lumo {

/// The most that a rate-adaptation call sends until it is told otherwise.
inline constexpr uint32_t kDefaultMaxCallBandwidthBps = 8'000'000;

/// Where the legacy controller starts the transport-wide estimator unless told otherwise.
inline constexpr uint32_t g_defaultTwccInitBandwidthKbps = 2560;

}  // namespace lumo
