#pragma once

#include <cstdint>

#include <lumo/export.h>
#include <zu/clock.h>

/// A stopwatch on one of the utility library's clocks, or on the mock clock while that is set.
/// Times are in microseconds unless a name says otherwise. It takes no lock.
template <typename Policy>
class LUMO_API timer_fact {
 public:
  /// The mock time that means "not set".
  static const uint64_t kMockTimeDisabled;

  /// Starts at `start`, or at the present for -1.
  explicit timer_fact(int64_t start = -1);
  timer_fact(const timer_fact&);
  timer_fact& operator=(const timer_fact&);
  timer_fact& operator=(timer_fact&&) noexcept;

  static uint64_t now();
  static void MockNow(uint64_t time);

  /// Starts again at `start`, or at the present for -1.
  void reset(int64_t start = -1);

  /// The start time.
  int64_t latest_tag() const;

  /// The time since the start. A start in the future is taken for a wrap of the clock where that
  /// is believable, and gives 0 otherwise.
  int64_t elapsed() const;
  int64_t elapsed_mills() const;
  int64_t elapsed_sec() const;

  /// Whether the matching elapsed time has reached `limit`.
  bool overtime(int64_t limit) const;
  bool overtime_mills(int64_t limit) const;
  bool overtime_sec(int64_t limit) const;

 private:
  int64_t m_start;
};

extern template class timer_fact<low_tick_policy>;
extern template class timer_fact<tick_policy>;
extern template class timer_fact<timer_policy>;
