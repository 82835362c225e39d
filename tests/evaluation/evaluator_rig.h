/*
 * Puts an evaluator between monitors that do nothing and a sink that remembers the last decision,
 * so that a test can feed reports and read the outcome. Feed moves the rig's tick, passes a report
 * in the name of the first monitor and returns what the sink heard. Report leaves the tick alone
 * and serves tests with several monitors.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include <lumo/bandwidth_evaluator.h>

#include "foundations/state_text.h"

namespace lumo::test {

/// Tests start here, so that the tick wraps in the middle of them.
inline constexpr uint32_t kStartMs = UINT32_MAX - 1100;

inline constexpr BandwidthState kDelayDown = BANDWIDTH_DOWN | DELAY_TRIGGER;
inline constexpr BandwidthState kLossDown = BANDWIDTH_DOWN | LOSS_TRIGGER;

struct Decision {
  BandwidthState state = BANDWIDTH_HOLD;
  uint32_t bandwidth = 0;

  bool operator==(const Decision&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Decision& decision) {
    return out << BandwidthStateToString(decision.state) << " at " << decision.bandwidth;
  }
};

/// A monitor that only notes what the evaluator does to it.
struct FakeMonitor : INetworkMonitor {
  // Adding and removing only set this pointer, and removal clears it whichever sink is named.
  INetworkMonitorSink* sink = nullptr;
  std::vector<BandwidthState> resets;

  bool AddSink(INetworkMonitorSink* added) override { return (sink = added) != nullptr; }
  bool RemoveSink(INetworkMonitorSink*) override { return (sink = nullptr) == nullptr; }
  void Reset(BandwidthState state) override { resets.push_back(state); }

  void OnNetworkMetric(uint32_t, const NetworkMetric*) override {}
  void SetThresholds(const NetworkMonitorThresholds*) override {}
  void SetQDelayLowerBound(uint32_t) override {}
  void SetRTTLowerBound(uint32_t) override {}
  void SetMinRTTMargin(uint32_t) override {}
  void EnableFastDrain(bool) override {}
  void SetBufferBloatMonitorParams(const BufferBloatMonitorParams*) override {}
  void SetLossRateMonitorConfig(const LossRateMonitorConfig*) override {}
  void NotifySendBlock() override {}
  int32_t SetOption(uint32_t, const void*, uint32_t) override { return 0; }
};

struct RecordingSink : IBandwidthEvaluatorSink {
  int count = 0;
  Decision last;
  NetworkMonitorReport report;
  // Does nothing by default, because calling an empty std::function throws.
  std::function<void()> onAdjustment = [] {};

  void OnAdjustment(BandwidthState state, uint32_t bandwidth, const NetworkMonitorReport* given,
                    IBandwidthEvaluator*) override {
    ++count;
    // The decision and a copy of the report are stored before the hook runs, so the hook can
    // already read them.
    last = {state, bandwidth};
    report = *given;
    onAdjustment();
  }
};

/// An evaluator between fake monitors and a recording sink, with a tick of its own.
struct EvaluatorRig {
  uint32_t nowMs = kStartMs;
  std::vector<FakeMonitor> monitors;
  RecordingSink sink;
  // Declared last so that it is destroyed first: it holds pointers to the sink and the monitors.
  // For the same reason the vector must not grow and the rig must not be moved.
  std::unique_ptr<IBandwidthEvaluator> evaluator;

  explicit EvaluatorRig(uint32_t bandwidth, ConnectionType connection = ConnectionType::Udp,
                        AdjustmentPolicy policy = AdjustmentPolicy::BasicHybrid,
                        size_t monitorCount = 1)
      : monitors(monitorCount), evaluator(CreateBandwidthEvaluator(connection, bandwidth, policy)) {
    evaluator->AddSink(&sink);
    for (FakeMonitor& monitor : monitors) evaluator->AddMonitor(&monitor);
  }

  // With this, rig->X() calls the evaluator, while rig.X() stays with the rig.
  IBandwidthEvaluator* operator->() const { return evaluator.get(); }

  template <typename T>
  void Set(EvaluatorOption option, T value) {
    // The size passed is that of T, so the argument needs the option's exact type, such as 2U or
    // 0.8f. A failed ASSERT leaves only this function; the test goes on.
    ASSERT_EQ(evaluator->SetOption(option, &value, sizeof value), 0);
  }

  /// True when the report led to an evaluation.
  bool Report(size_t monitor, BandwidthState state, const NetworkMonitorReport& report = {}) {
    const int before = sink.count;
    evaluator->OnAdjustment(nowMs, state, &report, &monitors[monitor]);
    return sink.count != before;
  }

  /// Lets time pass, and has the only monitor report.
  Decision Feed(BandwidthState state, const NetworkMonitorReport& report = {},
                uint32_t afterMs = 250) {
    nowMs += afterMs;
    // Without an evaluation the sink would still hold the decision before, so that counts as a
    // failure.
    EXPECT_TRUE(Report(0, state, report));
    return sink.last;
  }
};

}  // namespace lumo::test
