#pragma once

// A point in time is unsigned and wraps, because a peer can move its clock anywhere. A span is the
// signed difference of two points.

#include <cstdint>

#include "foundations/arithmetic.h"

namespace koviv2 {

inline constexpr int64_t kNsPerUs = 1000;
inline constexpr int64_t kNsPerMs = 1'000'000;
inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int64_t kUsPerTenthMs = 100;
inline constexpr int64_t kUsPerMs = lumo::kUsPerMs;
inline constexpr int64_t kUsPerSecond = 1'000'000;

inline constexpr uint32_t kPercent = 100;

/// Feedback messages count time in ticks of this length.
inline constexpr int64_t kUsPerTick = 250;

/// Bytes times this, divided by nanoseconds, are kbit/s; divided by kbit/s, they are nanoseconds.
inline constexpr int64_t kByteNsPerKbps = lumo::kBitsPerByte * kNsPerMs;

/// Negative when `then` is the later of the two.
constexpr int64_t since(uint64_t then, uint64_t now) { return lumo::WrappingDiff(now, then); }

constexpr uint64_t later(uint64_t a, uint64_t b) { return since(a, b) > 0 ? b : a; }

constexpr uint64_t usToNs(uint64_t us) { return us * kNsPerUs; }
constexpr double nsToMs(int64_t ns) { return static_cast<double>(ns) / kNsPerMs; }

}  // namespace koviv2
