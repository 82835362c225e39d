#pragma once

// The engine keeps time in microseconds and rates in bits per second, and converts at lumo's door.

#include <cstdint>

namespace sim {

inline constexpr uint64_t kUsPerMs = 1000;
inline constexpr uint64_t kUsPerSec = 1'000'000;
inline constexpr uint32_t kMsPerSec = 1000;
inline constexpr uint32_t kBitsPerByte = 8;
inline constexpr uint32_t kBpsPerKbps = 1000;

/// The millisecond tick that lumo reads from the clock too. It wraps after 49 days.
constexpr uint32_t ToTick(uint64_t timeUs) { return static_cast<uint32_t>(timeUs / kUsPerMs); }

/// Time stamps and round-trip times count tenths of a millisecond.
constexpr uint32_t ToTenthsOfMs(uint64_t timeUs) { return static_cast<uint32_t>(timeUs / 100); }

constexpr uint32_t KbpsToBytesPerSec(uint32_t kbps) { return kbps * (kBpsPerKbps / kBitsPerByte); }

}  // namespace sim
