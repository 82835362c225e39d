// The loss-rate monitor's Z-test: is the loss of the current window significantly above the
// threshold, or above what the path loses when it is not overloaded?

#include <algorithm>
#include <cmath>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "measurement/loss_rate_monitor.h"

namespace lumo {
namespace {

/// Bytes are counted as packets of this size.
constexpr float kPacketBytes = 1600;

/// A threshold of 0 would have no variance to test against.
constexpr float kLowestThreshold = 0.001f;

// A full window measures the loss ratio to within this margin, as far as its limits allow.
constexpr float kErrorMargin = 0.05f;
constexpr int32_t kFewestWindowPackets = 50;
constexpr int32_t kMostWindowPackets = 500;

/// Traffic in whole packets.
struct Sample {
  // Rounding down drops partial packets: 4000 bytes sent and 1500 lost become 2 packets sent and 0
  // lost.
  explicit Sample(const Traffic& traffic)
      : sent(std::floor(traffic.sentBytes / kPacketBytes)),
        lost(std::floor(traffic.lostBytes / kPacketBytes)) {}

  bool Empty() const { return sent < 1; }
  float LossRate() const { return Empty() ? 0 : lost / sent; }

  float sent;
  float lost;
};

// The variance is 0 when neither sample lost anything or both lost everything, and a plain
// division would then give 0 / 0.
float ZScore(float excess, float variance) {
  return variance > 0 ? excess / std::sqrt(variance) : 0;
}

// Uses the binomial variance expected if the true loss were the threshold. With 100 packets sent,
// 16 lost and a threshold of 0.1, the variance is 0.0009, the deviation 0.03 and the score 2.
float ZAgainstThreshold(const Sample& current, float threshold) {
  if (current.Empty()) return 0;
  return ZScore(current.LossRate() - threshold, threshold * (1 - threshold) / current.sent);
}

float ZAgainstReference(const Sample& current, const Sample& reference) {
  if (current.Empty() || reference.Empty()) return 0;
  const float pooled = (current.lost + reference.lost) / (current.sent + reference.sent);
  const float variance = (1 / current.sent + 1 / reference.sent) * (1 - pooled) * pooled;
  return ZScore(current.LossRate() - reference.LossRate(), variance);
}

// The sample size follows from the error margin: a critical Z of 2 gives a precision of 40, so a
// threshold of 0.1 needs about 144 packets, while 0.001 needs 2 and is raised to 50.
float FullWindowBytes(float criticalZ, float threshold) {
  const float precision = criticalZ / kErrorMargin;
  const auto packets =
      SaturateCast<int32_t>(std::ceil(precision * precision * threshold * (1 - threshold)));
  return kPacketBytes *
         static_cast<float>(std::clamp(packets, kFewestWindowPackets, kMostWindowPackets));
}

}  // namespace

struct CLossRateMonitor::ZTest {
  float threshold;
  Sample current;
  Sample reference;
  float z1;  ///< Against the threshold.
  float z2;  ///< Against the reference.
  bool failed;
};

void CLossRateMonitor::UpdateZTestDetector(uint32_t nowMs, float lossRate, uint32_t recvRate) {
  if (!m_alleviateTimer.started()) m_alleviateTimer.start(nowMs);
  m_window.Extend(nowMs, recvRate, lossRate);

  const ZTest test = TestWindow();
  const bool isFull = m_window.sentBytes > FullWindowBytes(m_config.zThreshold, test.threshold);
  // A failed test may close the window early, but a passed one counts only when the window is
  // full. Otherwise the traffic stays and the next record is added to it.
  if (isFull || (test.failed && m_window.lengthMs > m_config.minTestDurationMs)) {
    CountTest(nowMs, test);
    CloseWindow(nowMs);
  } else if (m_state == INIT && HasFewFailures() &&
             m_alleviateTimer.elapsed_mills(nowMs) > m_config.alleviateDelayMs) {
    m_state = ALLEVIATED;
  }

  // Restarting the timer here keeps time spent outside INIT from counting toward the delay.
  if (m_state != INIT) m_alleviateTimer.start(nowMs);
}

// Either score alone can fail the test. Without a reference the empty traffic makes z2 0, which
// leaves the decision to the threshold.
CLossRateMonitor::ZTest CLossRateMonitor::TestWindow() const {
  const float threshold = std::max(m_lossRateThreshold, kLowestThreshold);
  const Sample current(m_window);
  const Sample reference(m_config.useReference ? m_referenceWindows.Uncongested() : Traffic{});
  const float z1 = ZAgainstThreshold(current, threshold);
  const float z2 = ZAgainstReference(current, reference);
  return {threshold, current, reference, z1, z2, std::max(z1, z2) > m_config.zThreshold};
}

// A single passed test clears the whole run of failures. With a maximum of 4, counts up to 2 give
// ALLEVIATED, 3 gives INCREASE and 4 gives CONGESTION.
void CLossRateMonitor::CountTest(uint32_t nowMs, const ZTest& test) {
  m_failureCount = test.failed ? m_failureCount + 1 : 0;
  if (test.failed) {
    LUMO_TRACE(Info, "CLossRateMonitor::UpdateZTestDetector, now: "
                         << nowMs << ", pthreshold: " << test.threshold << ", pcurr: "
                         << test.current.LossRate() << ", pref: " << test.reference.LossRate()
                         << ", ncurr: " << test.current.sent << ", nref: " << test.reference.sent
                         << ", z1: " << test.z1 << ", z2: " << test.z2 << ", num failures: "
                         << m_failureCount << ", send rate: " << m_window.SendRateBps()
                         << ", throughput: " << m_window.ThroughputBps());
  }

  if (m_failureCount >= m_config.maxFailures) {
    m_failureCount = m_config.maxFailures;
    m_state = CONGESTION;
  } else {
    m_state = HasFewFailures() ? ALLEVIATED : INCREASE;
  }
}

// Must follow CountTest, which sets the state that picks the age limit and still logs the rates of
// the window. The test must also come before Add, or the window would be compared with itself.
void CLossRateMonitor::CloseWindow(uint32_t nowMs) {
  if (m_config.useReference) {
    const int64_t maxAgeMs =
        m_state == CONGESTION ? m_config.refWindowMaxAgeCongestedMs : m_config.refWindowMaxAgeMs;
    m_referenceWindows.Add(nowMs, m_window, maxAgeMs);
  }
  m_window = {};
  m_window.age.start(nowMs);
}

}  // namespace lumo
