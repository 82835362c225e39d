#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>

#include <zu/clock.h>
#include <zu/result.h>
#include <zu/timer.h>

#include "system.h"
#include "timer_service.h"

namespace {

/// Fires all timers from one thread.
///
/// Deadlines are on a time line of the service's own, which advances with the mock clock while
/// that is set and with the real clock otherwise. So neither a change between the two nor a step
/// back of the mock clock fires a timer or strands it.
class TimerService {
 public:
  static TimerService& Instance() {
    static auto* service = new TimerService;
    return *service;
  }

  void Schedule(CZuTimerWrapperID* id, CZuTimerWrapperIDSink* sink, int64_t intervalUs,
                uint32_t count) {
    const std::lock_guard lock(m_mutex);
    if (m_thread == std::thread::id()) m_thread = zu::StartServiceThread([this] { Run(); });
    const int64_t dueUs = Advance() + intervalUs;
    m_timers[id] = {sink, intervalUs, dueUs, count};
    m_wakeUs = std::min(m_wakeUs, dueUs);
    m_wake.notify_one();
  }

  void Cancel(CZuTimerWrapperID* id, bool wait) {
    std::unique_lock lock(m_mutex);
    m_timers.erase(id);
    if (!wait || m_firing != id || std::this_thread::get_id() == m_thread) return;
    m_firingIsCancelled = true;
    m_progress.wait(lock, [&] { return m_firing != id; });
  }

  void OnMockTimeChanged() {
    const std::lock_guard lock(m_mutex);
    // Under the mock clock the thread sleeps without a deadline, so the real one has to wake it,
    // even when another caller of Advance was the first to see the change.
    if (Advance() >= m_wakeUs || !m_isMocked) m_wake.notify_one();
  }

  void WaitForDueTimers() {
    std::unique_lock lock(m_mutex);
    const int64_t nowUs = Advance();
    m_progress.wait(lock, [&] { return m_firing == nullptr && nowUs < m_wakeUs; });
  }

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  /// No single step of a clock counts for more than a year, which keeps the sums in range.
  static constexpr uint64_t kLongestStepUs = 365ULL * 24 * 60 * 60 * 1'000'000;

  struct Timer {
    CZuTimerWrapperIDSink* sink;
    int64_t intervalUs;
    int64_t dueUs;
    uint32_t remainingCount;  ///< 0 repeats for ever.
  };
  using Timers = std::map<CZuTimerWrapperID*, Timer>;

  /// Brings the time line up to date, and answers its present.
  int64_t Advance() {
    const uint64_t mockUs = get_mock_time();
    const bool isMocked = mockUs != ZU_NO_MOCK_TIME;
    const uint64_t readingUs = isMocked ? mockUs : static_cast<uint64_t>(timer_policy::now());
    if (!m_timers.empty() && isMocked == m_isMocked && readingUs > m_readingUs) {
      m_nowUs += static_cast<int64_t>(std::min(readingUs - m_readingUs, kLongestStepUs));
    }
    m_isMocked = isMocked;
    m_readingUs = readingUs;
    return m_nowUs;
  }

  [[noreturn]] void Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
      const auto next = std::ranges::min_element(
          m_timers, {}, [](const Timers::value_type& entry) { return entry.second.dueUs; });
      m_wakeUs = next == m_timers.end() ? kNever : next->second.dueUs;
      m_progress.notify_all();
      if (Advance() >= m_wakeUs) {
        Fire(next, lock);
      } else if (m_isMocked || m_wakeUs == kNever) {
        m_wake.wait(lock);
      } else {
        m_wake.wait_for(lock, std::chrono::microseconds(m_wakeUs - m_nowUs));
      }
    }
  }

  void Fire(Timers::iterator entry, std::unique_lock<std::mutex>& lock) {
    CZuTimerWrapperID* id = entry->first;
    Timer& timer = entry->second;
    CZuTimerWrapperIDSink* sink = timer.sink;
    // Expiries that a jump of the clock passed over are not made up for.
    timer.dueUs = m_nowUs + timer.intervalUs - (m_nowUs - timer.dueUs) % timer.intervalUs;
    if (timer.remainingCount != 0 && --timer.remainingCount == 0) m_timers.erase(entry);

    m_firing = id;
    lock.unlock();
    sink->OnTimer(id);
    lock.lock();
    if (std::exchange(m_firingIsCancelled, false)) m_timers.erase(id);
    m_firing = nullptr;
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_progress;
  std::thread::id m_thread;

  Timers m_timers;
  int64_t m_wakeUs = kNever;  ///< No timer is due before this.
  CZuTimerWrapperID* m_firing = nullptr;
  bool m_firingIsCancelled = false;

  int64_t m_nowUs = 0;
  bool m_isMocked = false;
  uint64_t m_readingUs = 0;  ///< What the clock in use showed at the last Advance.
};

}  // namespace

CZuTimerWrapperID::~CZuTimerWrapperID() { Cancel(true); }

int32_t CZuTimerWrapperID::Schedule(CZuTimerWrapperIDSink* sink, const CZuTimeValue& interval,
                                    uint32_t count) {
  if (sink == nullptr || interval.TotalMicroseconds() <= 0) return ZU_ERROR_FAILURE;
  TimerService::Instance().Schedule(this, sink, interval.TotalMicroseconds(), count);
  return ZU_OK;
}

int32_t CZuTimerWrapperID::Cancel(bool wait) {
  TimerService::Instance().Cancel(this, wait);
  return ZU_OK;
}

void zu::OnMockTimeChanged() { TimerService::Instance().OnMockTimeChanged(); }

void zu::WaitForDueTimers() { TimerService::Instance().WaitForDueTimers(); }
