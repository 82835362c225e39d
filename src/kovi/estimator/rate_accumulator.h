#pragma once

#include <algorithm>
#include <cstdint>

#include "foundations/arithmetic.h"
#include "kovi/estimator/units.h"

namespace bwe {

/// The rate since it was last cleared, which forgets most of its past every half second.
class RateAccumulator {
 public:
  bool empty() const { return m_lastNs == 0 && m_spanNs == 0; }
  int64_t spanNs() const { return m_spanNs; }
  void clear() { *this = {}; }

  /// The first amount came before the span begins, and does not count.
  void accumulate(uint64_t nowNs, double bytes) {
    if (empty()) {
      m_bytes = 1;
    } else {
      m_spanNs = lumo::WrappingAdd(m_spanNs, koviv2::since(m_lastNs, nowNs));
      m_bytes += bytes;
    }
    m_lastNs = nowNs;
    if (m_spanNs > kLongestSpanNs) {
      m_spanNs /= kForgetDivisor;
      m_bytes /= kForgetDivisor;
    }
  }

  /// In kbit/s.
  double rate(uint64_t nowNs) const {
    const int64_t silenceNs = std::max<int64_t>(koviv2::since(m_lastNs, nowNs), 0);
    const int64_t spanNs = m_spanNs + silenceNs / kSilenceDivisor;
    return spanNs == 0 ? 0 : m_bytes * koviv2::kByteNsPerKbps / static_cast<double>(spanNs);
  }

 private:
  static constexpr int64_t kLongestSpanNs = 500 * koviv2::kNsPerMs;
  static constexpr int64_t kForgetDivisor = 4;

  /// The time since the last amount weighs only a little.
  static constexpr int64_t kSilenceDivisor = 16;

  double m_bytes = 0;
  int64_t m_spanNs = 0;
  uint64_t m_lastNs = 0;
};

}  // namespace bwe
