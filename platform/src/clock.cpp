/*
 * Derives all three clocks from one steady clock and keeps the mock time in an atomic beside them.
 * The now() functions never look at the mock time.
 */
#include <atomic>
#include <chrono>
#include <limits>

#include <zu/clock.h>

#include "timer_service.h"

namespace {

constexpr int64_t kMaxTimeUs = std::numeric_limits<int64_t>::max();

std::atomic<uint64_t> g_mockTimeUs{ZU_NO_MOCK_TIME};

template <typename Resolution>
int64_t SteadyNowUs() {
  // Rounds down to the resolution, then widens back to microseconds: 1,234,567 reads as 1,234,000
  // at millisecond resolution.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::microseconds(std::chrono::floor<Resolution>(now)).count();
}

}  // namespace

int64_t low_tick_policy::now() { return SteadyNowUs<std::chrono::milliseconds>(); }
int64_t tick_policy::now() { return SteadyNowUs<std::chrono::microseconds>(); }
int64_t timer_policy::now() { return SteadyNowUs<std::chrono::microseconds>(); }

int64_t low_tick_policy::max_time_value() { return kMaxTimeUs; }
int64_t tick_policy::max_time_value() { return kMaxTimeUs; }
int64_t timer_policy::max_time_value() { return kMaxTimeUs; }

uint64_t get_mock_time() { return g_mockTimeUs; }

void set_mock_time(uint64_t timeUs) {
  // Stored before the notification, so that whoever it wakes reads the new time.
  g_mockTimeUs = timeUs;
  zu::OnMockTimeChanged();
}

bool checkIsTimeValid(int64_t amount, int64_t unitsPerSecond) {
  constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
  // The test for positive units also guards the division. With 1000 units per second, 86,399,999
  // passes and 86,400,000 does not.
  return amount >= 0 && unitsPerSecond > 0 && amount / unitsPerSecond < kSecondsPerDay;
}

// The steady clock reads the same on every core, so no thread has to be pinned to one.
void setThreadAffinity() {}
