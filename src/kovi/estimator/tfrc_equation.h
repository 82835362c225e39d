#pragma once

#include <cstdint>
#include <optional>

namespace koviv2 {

/// The rate in kbit/s that TCP would reach with packets of 1200 bytes. The round-trip time is
/// `rtt` units of which `rttUnitsPerSecond` make a second; it is scaled after the root multiplies
/// it.
uint32_t tcpFriendlyRateKbps(double lossEventRate, double rtt, double rttUnitsPerSecond = 1);

/// The square-root formula of TCP-friendly rate control, over a smoothed round-trip time.
/// Round-trip times are in 0.1 ms.
class TfrcEquation {
 public:
  static constexpr uint32_t kMaxRateKbps = 100'000;

  /// Takes `rtt` in, and answers in kbit/s.
  uint32_t rate(double lossEventRate, uint32_t rtt, uint64_t nowUs);

  uint32_t smoothedRtt() const { return m_smoothedRtt; }

 private:
  void addRttSample(uint32_t rtt);

  // Each period gives its largest round-trip time as a sample.
  std::optional<uint64_t> m_periodStartUs;
  uint32_t m_periodMaxRtt = 0;
  uint32_t m_smoothedRtt = 0;  ///< 0 before the first sample.
};

}  // namespace koviv2
