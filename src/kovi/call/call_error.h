#pragma once

#include <string>
#include <system_error>
#include <type_traits>

namespace kovi {

enum class CallError {
  InvalidCall = 1,
  InvalidSession = 2,
  InvalidBandwidthPolicy = 3,
  InvalidFecPolicy = 4,
  TooManySessions = 5,
  BandwidthTooHigh = 6,
  BandwidthTooLow = 7,
  BandwidthTooLowForFec = 8,
  Unsupported = 9,
  InvalidControlParameter = 10,
  OptionSetFailed = 11,
};

class CallErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int code) const override;
  std::error_condition default_error_condition(int code) const noexcept override;
};

std::error_code make_error_code(CallError error);

/// Ends the running operation of a call with a std::system_error, which kovi::Call hands to its
/// caller as a code.
[[noreturn]] void Fail(CallError error);

inline void Require(bool condition, CallError otherwise) {
  if (!condition) Fail(otherwise);
}

}  // namespace kovi

template <>
struct std::is_error_code_enum<kovi::CallError> : std::true_type {};
