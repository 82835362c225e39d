#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "foundations/log_prefix.h"
#include "measurement/ema_filter.h"
#include "measurement/triple_ma_trend.h"

namespace lumo {

/// What the monitors of queuing delay and of round-trip time share: an optional filter, and a
/// trend detector whose envelope they are.
class CDelayMonitor : public IMAEnvelope, public kovi::CLogPrefix {
 public:
  CDelayMonitor(const CDelayMonitor&) = delete;
  CDelayMonitor& operator=(const CDelayMonitor&) = delete;

  int32_t GetUpperBound() const override { return m_upperBoundMs; }
  int32_t GetLowerBound() const override { return m_lowerBoundMs; }
  int32_t GetIncTrendCount() const final { return m_incTrendCount; }
  int32_t GetDecTrendCount() const final { return m_decTrendCount; }

  /// Pulls the lower bound down with it.
  void SetUpperBound(int32_t boundMs) {
    m_upperBoundMs = boundMs;
    m_lowerBoundMs = std::min(m_lowerBoundMs, boundMs);
  }

  void SetLowerBound(int32_t boundMs) { m_lowerBoundMs = boundMs; }
  void SetIncTrendCount(int32_t count) { m_incTrendCount = count; }
  void SetDecTrendCount(int32_t count) { m_decTrendCount = count; }

  /// The filter is not owned. Without one, samples are taken as they come.
  void SetFilter(IFilter* filter) { m_filter = filter; }

  void SetLogPrefix(const std::string& prefix) override {
    CLogPrefix::SetLogPrefix(prefix);
    m_trend.SetLogPrefix(prefix);
  }

  CTripleMATrend& TrendDetector() { return m_trend; }
  bool IsRising() const { return m_trend.GetLastTrend() == Trend::Rising; }

 protected:
  CDelayMonitor(int32_t lowerBoundMs, int32_t upperBoundMs)
      : m_lowerBoundMs(lowerBoundMs), m_upperBoundMs(upperBoundMs) {
    m_trend.SetEnvelope(this);
  }

  int32_t Smooth(int32_t sampleMs) {
    return m_filter != nullptr ? m_filter->Filter(sampleMs) : sampleMs;
  }

  CTripleMATrend m_trend;

 private:
  int32_t m_lowerBoundMs;
  int32_t m_upperBoundMs;
  int32_t m_incTrendCount = 12;
  int32_t m_decTrendCount = 6;
  IFilter* m_filter = nullptr;
};

}  // namespace lumo
