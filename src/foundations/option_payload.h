#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace lumo {

// What the module's operations answer to the engine.
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kFailure = -1;
inline constexpr int32_t kValueOutOfRange = -2;

/// The value that an option's payload holds, which need not be aligned. Nothing when the payload
/// is null or of another size.
template <typename T>
std::optional<T> ReadPayload(const void* payload, uint32_t size) {
  static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
  if (payload == nullptr || size != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, payload, sizeof value);
  return value;
}

}  // namespace lumo
