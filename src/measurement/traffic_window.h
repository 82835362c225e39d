#pragma once

#include <cstdint>
#include <vector>

#include "foundations/tick_timer.h"

namespace lumo {

/// An amount of traffic, estimated from receive rates and loss ratios.
struct Traffic {
  float sentBytes = 0;
  float lostBytes = 0;
};

/// The traffic of a stretch of time.
struct TrafficWindow : Traffic {
  /// Lengthens the window up to `nowMs`, with traffic as a feedback record describes it. The first
  /// call opens it.
  void Extend(uint32_t nowMs, uint32_t recvRate, float lossRate);

  float SendRateBps() const { return RateBps(sentBytes); }
  float ThroughputBps() const { return RateBps(sentBytes - lostBytes); }

  tick_timer age;
  uint32_t lengthMs = 0;

 private:
  float RateBps(float bytes) const;
};

/// Earlier windows, which show how much the path loses when it is not overloaded.
class CReferenceWindows {
 public:
  /// First drops the windows that opened more than `maxAgeMs` ago; all of them for 0.
  void Add(uint32_t nowMs, const TrafficWindow& window, int64_t maxAgeMs);

  /// The sum of the windows that sent no more than the path has been seen to carry.
  const Traffic& Uncongested() const { return m_uncongested; }

 private:
  struct Entry {
    Traffic traffic;
    tick_timer age;
    float sendRateBps;
    float throughputBps;
    float lossRate;
  };

  /// The highest throughput and the lowest loss among the entries, each with the age of the last
  /// entry to reach it. The entries need to be searched again only when that one goes.
  struct Best {
    void Consider(const Entry& entry);

    float throughputBps = 0;
    float lossRate = 1;
    tick_timer throughputAge;
    tick_timer lossAge;
  };

  void DropOlderThan(uint32_t nowMs, int64_t maxAgeMs);
  void FindBest();
  void SumUncongested();

  std::vector<Entry> m_entries;
  bool m_oldestFirst = true;  ///< Always, unless the tick has gone back.
  Best m_best;
  Traffic m_uncongested;
};

}  // namespace lumo
