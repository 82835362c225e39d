/*
 * Ties CallError to the standard error machinery: the category supplies texts and generic
 * conditions, make_error_code pairs a value with it, and Fail throws the result.
 */
#include "kovi/call/call_error.h"

namespace kovi {

const char* CallErrorCategory::name() const noexcept { return "KoviCallError"; }

std::string CallErrorCategory::message(int code) const {
  switch (static_cast<CallError>(code)) {
    case CallError::InvalidCall:
      return "Invalid call";
    case CallError::InvalidSession:
      return "Invalid call session";
    case CallError::InvalidBandwidthPolicy:
      return "Invalid bandwidth policy";
    case CallError::InvalidFecPolicy:
      return "Invalid fec policy";
    case CallError::TooManySessions:
      return "Too many open sessions";
    case CallError::BandwidthTooHigh:
      return "Bandwidth too high";
    case CallError::BandwidthTooLow:
      return "Bandwidth too low";
    case CallError::BandwidthTooLowForFec:
      return "Bandwidth too low for fec";
    case CallError::Unsupported:
      return "Unsupported feature or parameter";
    case CallError::InvalidControlParameter:
      return "Invalid session control parameter";
    case CallError::OptionSetFailed:
      return "option set fail";
  }
  // An error code can hold an integer that is no enumerator.
  return "unknown error";
}

std::error_condition CallErrorCategory::default_error_condition(int code) const noexcept {
  const auto error = static_cast<CallError>(code);
  // Relies on the enumerators' order. OptionSetFailed, 11, lies outside the range and keeps a
  // condition of this category, while TooManySessions, 5, equals std::errc::not_enough_memory.
  if (error < CallError::InvalidCall || error > CallError::InvalidControlParameter) {
    return {code, *this};
  }
  return error == CallError::TooManySessions ? std::errc::not_enough_memory
                                             : std::errc::invalid_argument;
}

std::error_code make_error_code(CallError error) {
  // Categories compare by address, so all codes must share this one object.
  static const CallErrorCategory category;
  return {static_cast<int>(error), category};
}

// The enum converts to std::error_code through make_error_code, thanks to the is_error_code_enum
// specialisation.
void Fail(CallError error) { throw std::system_error(error); }

}  // namespace kovi
