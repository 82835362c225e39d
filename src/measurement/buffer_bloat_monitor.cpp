#include "measurement/buffer_bloat_monitor.h"

#include <algorithm>
#include <optional>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

/// The most that a queuing delay carried in 16 bits of 0.1 ms can say.
constexpr uint32_t kSaturatedQDelayMs = 6553;

/// A delay closer than this to the minimum is an empty queue.
constexpr uint32_t kNoiseMs = 5;

/// The queue has begun to drain at this share of the delay at which congestion was found.
constexpr double kDrainingShare = 0.9;

/// How long a downgrade has to show its effect, and a drain to reach a new low.
constexpr uint32_t kPatienceMs = 1000;

/// How many more downgrades are asked for when the first has no effect.
constexpr uint32_t kMostSlowDrains = 4;

}  // namespace

/// Gathers what one update has to say into a single trace line, if that is wanted.
class CNetworkBufferBloatMonitor::Notes {
 public:
  explicit Notes(const CNetworkBufferBloatMonitor& monitor) : m_monitor(monitor) {}

  template <typename... Values>
  void Add(Values... values) {
    if (!m_line) {
      if (!IsTraced(TraceLevel::Info)) return;
      m_line.emplace(TraceLevel::Info, m_monitor.m_logPrefix, kLumoTag, &m_monitor)
          << "CNetworkBufferBloatMonitor::Update: ";
    }
    (*m_line << ... << values);
  }

 private:
  const CNetworkBufferBloatMonitor& m_monitor;
  std::optional<TraceLine> m_line;
};

void CNetworkBufferBloatMonitor::Update(uint32_t nowMs, const NetworkMonitorReport& report) {
  const uint32_t delayMs = UnwrapDelay(report.rtt, report.qdelay);
  m_minDelayMs = std::min(m_minDelayMs, delayMs);

  Notes notes(*this);
  switch (m_state) {
    case State::Normal:
      m_congestionDelayMs = delayMs;
      break;
    case State::Congested:
      m_timer.start(nowMs);
      break;
    case State::DowngradeStarted:
      AwaitDrain(nowMs, delayMs, notes);
      break;
    case State::Draining:
      FollowDrain(nowMs, delayMs, notes);
      break;
  }
  if (IsQueueGrowing(nowMs - report.rtt + delayMs, delayMs)) DeclareCongestion(nowMs, notes);
}

void CNetworkBufferBloatMonitor::Reset() {
  if (m_state != State::Congested) return;
  LUMO_TRACE(Info, "CNetworkBufferBloatMonitor::Reset: Downgrade started. Min delay: "
                       << m_minDelayMs << ", Congestion Delay: " << m_congestionDelayMs);
  m_minDelayMs = std::min(m_congestionDelayMs, kHighestMinDelayMs);
  m_regression.Clear();
  m_state = State::DowngradeStarted;
}

// The reported queuing delay may have wrapped or saturated at 16 bits. The round-trip time has
// done neither, and the rest of it changes slowly, so the two together give the true delay.
uint32_t CNetworkBufferBloatMonitor::UnwrapDelay(uint32_t rttMs, uint32_t qdelayMs) {
  const int64_t rttTenths = int64_t{rttMs} * kTenthsPerMs;
  const int64_t impliedBaseTenths =
      rttTenths - int64_t{std::min(qdelayMs, kSaturatedQDelayMs)} * kTenthsPerMs;
  if (qdelayMs < kSaturatedQDelayMs) {
    m_baseTenths += static_cast<int16_t>(impliedBaseTenths - m_baseTenths);
  } else {
    m_baseTenths = std::min(m_baseTenths, impliedBaseTenths);
  }
  m_baseTenths = std::clamp<int64_t>(m_baseTenths, 0, rttTenths);
  return static_cast<uint32_t>((rttTenths - m_baseTenths) / kTenthsPerMs);
}

void CNetworkBufferBloatMonitor::AwaitDrain(uint32_t nowMs, uint32_t delayMs, Notes& notes) {
  if (delayMs <= kDrainingShare * m_congestionDelayMs || m_slowDrainCount >= kMostSlowDrains) {
    notes.Add("Start drain at ", nowMs, ", delay is ", delayMs, " <= 0.9*", m_congestionDelayMs);
    m_state = State::Draining;
    m_congestionDelayMs = delayMs;
    m_timer.start(nowMs);
  } else if (m_timer.elapsed_mills(nowMs) > kPatienceMs) {
    notes.Add("Slow drain. Delay is ", delayMs, " > 0.9*", m_congestionDelayMs);
    m_state = State::Congested;
    ++m_slowDrainCount;
    m_timer.start(nowMs);
  }
}

void CNetworkBufferBloatMonitor::FollowDrain(uint32_t nowMs, uint32_t delayMs, Notes& notes) {
  if (delayMs < m_congestionDelayMs) {
    m_congestionDelayMs = delayMs;
    m_timer.start(nowMs);
  } else if (const uint32_t steadyMs = m_timer.elapsed_mills(nowMs); steadyMs > kPatienceMs) {
    notes.Add("Drain complete one second after ", nowMs - steadyMs);
    m_state = State::Normal;
  }
}

bool CNetworkBufferBloatMonitor::IsQueueGrowing(uint32_t sampleTimeMs, uint32_t delayMs) {
  const uint32_t excessMs = delayMs - m_minDelayMs;
  if (excessMs < kNoiseMs) {
    m_regression.Clear();
    return false;
  }

  m_regression.Add({static_cast<int32_t>(sampleTimeMs), static_cast<float>(delayMs)});
  const CDelayRegression::Line line = m_regression.Fit();
  if (line.slope < 0) m_regression.Clear();
  return line.significant && line.slope > 0 && excessMs > m_delayThresholdMs;
}

void CNetworkBufferBloatMonitor::DeclareCongestion(uint32_t nowMs, Notes& notes) {
  m_state = State::Congested;
  m_slowDrainCount = 0;
  m_timer.start(nowMs);

  notes.Add("congestion detected  {");
  for (const auto& sample : m_regression.Samples()) {
    notes.Add("(", sample.timeMs, ", ", sample.delayMs, ")");
  }
  notes.Add("}, min: ", m_minDelayMs);
}

}  // namespace lumo
