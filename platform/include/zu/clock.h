#pragma once

#include <cstdint>

#include <zu/export.h>

// The three clocks count microseconds, and only grow until they wrap at max_time_value().

/// The cheapest clock, good to a millisecond.
struct ZU_API low_tick_policy {
  low_tick_policy& operator=(const low_tick_policy&);
  low_tick_policy& operator=(low_tick_policy&&) noexcept;
  static int64_t now();
  static int64_t max_time_value();
};

/// A clock that is good to a microsecond.
struct ZU_API tick_policy {
  tick_policy& operator=(const tick_policy&);
  tick_policy& operator=(tick_policy&&) noexcept;
  static int64_t now();
  static int64_t max_time_value();
};

/// The clock that timers run on.
struct ZU_API timer_policy {
  timer_policy& operator=(const timer_policy&);
  timer_policy& operator=(timer_policy&&) noexcept;
  static int64_t now();
  static int64_t max_time_value();
};

/// The mock time that means "not set".
inline constexpr uint64_t ZU_NO_MOCK_TIME = ~uint64_t{0};

/// While a mock time (in microseconds) is set, readers take it in place of any clock, and timers
/// follow it.
ZU_API uint64_t get_mock_time();
ZU_API void set_mock_time(uint64_t timeUs);

/// Whether `amount` is a believable distance to the wrap of a clock: from nothing to a day.
ZU_API bool checkIsTimeValid(int64_t amount, int64_t unitsPerSecond);

/// Prepares the calling thread for reading the clocks.
ZU_API void setThreadAffinity();
