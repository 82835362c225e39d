#pragma once

#include <cstdint>

namespace lumo {

enum class Trend : int32_t {
  None = 0,
  StuckHigh = 1,
  StuckLow = 2,
  Rising = 3,
  Falling = 4,
  RisingStrongly = 5,
  FallingStrongly = 6,
};

constexpr bool IsCongesting(Trend trend) {
  return trend == Trend::StuckHigh || trend == Trend::RisingStrongly;
}

constexpr bool IsEasing(Trend trend) {
  return trend == Trend::StuckLow || trend == Trend::Falling || trend == Trend::FallingStrongly;
}

/// Tells a trend detector what is high and low, in ms, and how many samples make a trend.
class IMAEnvelope {
 public:
  virtual ~IMAEnvelope() = default;
  virtual int32_t GetUpperBound() const = 0;
  virtual int32_t GetLowerBound() const = 0;
  virtual int32_t GetIncTrendCount() const = 0;
  virtual int32_t GetDecTrendCount() const = 0;
};

/// Finds where a stream of delays is heading.
class ITrend {
 public:
  virtual ~ITrend() = default;

  /// Forgets the trend, so that the next one needs evidence of its own.
  virtual void Reset() = 0;

  virtual void AddSample(uint32_t nowMs, int32_t value) = 0;
  virtual Trend GetLastTrend() const = 0;
};

}  // namespace lumo
