#pragma once

// Arithmetic that is defined for every input. Rates, times and ratios come from remote peers.

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace lumo {

/// Truncates toward zero and holds the result to the range of `To`. NaN gives 0.
template <std::integral To, std::floating_point From>
constexpr To SaturateCast(From value) {
  using Limits = std::numeric_limits<To>;
  if (value >= static_cast<From>(Limits::max())) return Limits::max();
  if (value > static_cast<From>(Limits::min())) return static_cast<To>(value);
  return value < 0 ? Limits::min() : To{0};
}

/// Holds an integer to the range of `To`.
template <std::integral To, std::integral From>
constexpr To SaturateCast(From value) {
  using Limits = std::numeric_limits<To>;
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  return static_cast<To>(value);
}

/// a + b, held to the range of the first operand's type.
template <std::integral T>
constexpr T SaturatingAdd(T a, std::type_identity_t<T> b) {
  using Limits = std::numeric_limits<T>;
  if (b > 0) return a > Limits::max() - b ? Limits::max() : static_cast<T>(a + b);
  return a < Limits::min() - b ? Limits::min() : static_cast<T>(a + b);
}

/// a - b, held to the range of the first operand's type: a difference of rates stops at 0.
template <std::integral T>
constexpr T SaturatingSub(T a, std::type_identity_t<T> b) {
  using Limits = std::numeric_limits<T>;
  if (b > 0) return a < Limits::min() + b ? Limits::min() : static_cast<T>(a - b);
  return a > Limits::max() + b ? Limits::max() : static_cast<T>(a - b);
}

constexpr uint32_t SaturatingMul(uint32_t a, uint32_t b) {
  return SaturateCast<uint32_t>(uint64_t{a} * b);
}

inline constexpr uint32_t kBitsPerByte = 8;
inline constexpr uint32_t kMsPerSecond = 1000;
inline constexpr uint32_t kUsPerMs = 1000;

/// Feedback records and RTCP reports count time in units of 0.1 ms.
inline constexpr uint32_t kTenthsPerMs = 10;

constexpr uint32_t BytesToBits(uint32_t bytes) { return SaturatingMul(bytes, kBitsPerByte); }
constexpr uint32_t BitsToBytes(uint32_t bits) { return bits / kBitsPerByte; }

/// rate × factor, computed in the factor's precision and truncated.
template <std::floating_point Factor>
constexpr uint32_t Scale(uint32_t rate, Factor factor) {
  return SaturateCast<uint32_t>(static_cast<Factor>(rate) * factor);
}

/// Holds a ratio to 0..1. NaN gives 0.
template <std::floating_point Ratio>
constexpr Ratio ClampRatio(Ratio ratio) {
  return ratio > 1 ? Ratio{1} : ratio > 0 ? ratio : Ratio{0};
}

/// How far `a` is ahead of `b` on a counter that wraps: a tick, a sequence number or a time.
/// Negative when it is behind.
template <std::integral T>
constexpr std::make_signed_t<T> WrappingDiff(T a, std::type_identity_t<T> b) {
  using Unsigned = std::make_unsigned_t<T>;
  return static_cast<std::make_signed_t<T>>(static_cast<Unsigned>(a) - static_cast<Unsigned>(b));
}

/// a + b on a counter that wraps.
template <std::integral T>
constexpr T WrappingAdd(T a, std::type_identity_t<T> b) {
  using Unsigned = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b));
}

}  // namespace lumo
