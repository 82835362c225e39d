#include <lumo/timer_fact.h>

#include "foundations/arithmetic.h"
#include "foundations/clock.h"

namespace {

constexpr int64_t kStartNow = -1;
constexpr int64_t kUsPerSecond = 1'000'000;

/// The time since `startUs`, with both ends first cut to whole units.
template <typename Policy>
int64_t ElapsedUnits(int64_t startUs, int64_t unitUs) {
  const int64_t now = static_cast<int64_t>(lumo::NowUs<Policy>()) / unitUs;
  const int64_t start = startUs / unitUs;
  const int64_t untilWrap =
      now < start ? lumo::SaturatingSub(Policy::max_time_value(), startUs) / unitUs : 0;
  if (!checkIsTimeValid(untilWrap, kUsPerSecond / unitUs)) return 0;
  return untilWrap != 0 ? lumo::SaturatingAdd(now, untilWrap) : lumo::SaturatingSub(now, start);
}

}  // namespace

template <typename Policy>
const uint64_t timer_fact<Policy>::kMockTimeDisabled = ZU_NO_MOCK_TIME;

template <typename Policy>
timer_fact<Policy>::timer_fact(int64_t start) {
  setThreadAffinity();
  reset(start);
}

template <typename Policy>
timer_fact<Policy>::timer_fact(const timer_fact&) = default;

template <typename Policy>
timer_fact<Policy>& timer_fact<Policy>::operator=(const timer_fact&) = default;

template <typename Policy>
timer_fact<Policy>& timer_fact<Policy>::operator=(timer_fact&&) noexcept = default;

template <typename Policy>
uint64_t timer_fact<Policy>::now() {
  return lumo::NowUs<Policy>();
}

template <typename Policy>
void timer_fact<Policy>::MockNow(uint64_t time) {
  set_mock_time(time);
}

template <typename Policy>
void timer_fact<Policy>::reset(int64_t start) {
  m_start = start == kStartNow ? static_cast<int64_t>(now()) : start;
}

template <typename Policy>
int64_t timer_fact<Policy>::latest_tag() const {
  return m_start;
}

template <typename Policy>
int64_t timer_fact<Policy>::elapsed() const {
  return ElapsedUnits<Policy>(m_start, 1);
}

template <typename Policy>
int64_t timer_fact<Policy>::elapsed_mills() const {
  return ElapsedUnits<Policy>(m_start, lumo::kUsPerMs);
}

template <typename Policy>
int64_t timer_fact<Policy>::elapsed_sec() const {
  return ElapsedUnits<Policy>(m_start, kUsPerSecond);
}

template <typename Policy>
bool timer_fact<Policy>::overtime(int64_t limit) const {
  return elapsed() >= limit;
}

template <typename Policy>
bool timer_fact<Policy>::overtime_mills(int64_t limit) const {
  return elapsed_mills() >= limit;
}

template <typename Policy>
bool timer_fact<Policy>::overtime_sec(int64_t limit) const {
  return elapsed_sec() >= limit;
}

template class timer_fact<low_tick_policy>;
template class timer_fact<tick_policy>;
template class timer_fact<timer_policy>;
