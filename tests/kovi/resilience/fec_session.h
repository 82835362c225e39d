#pragma once

#include <cstdint>
#include <vector>

#include "kovi/resilience/fec_ctrl_interface.h"

namespace kovi::test {

/// Stands in for the session of a controller: feeds it four times a second, and keeps what it
/// publishes. The clock wraps two seconds in.
struct FecSession : IFecConfigSink {
  explicit FecSession(FecCtrlType type) : ctrl(CreateKoviFecCtrl(type)) {
    ctrl->SetFecConfigSink(this);
    ctrl->UpdateFecEncoderStats({.max_K = 25});
  }

  void OnFecConfigChange(const FecConfig& config, uint32_t /*nowMs*/) override {
    configs.push_back(config);
  }

  void Feed(int count, float loss, lumo::BandwidthState state = lumo::BANDWIDTH_HOLD) {
    for (int i = 0; i < count; ++i) {
      ctrl->UpdateAdaptationFeedback({rttMs, 0, loss, bandwidth, state}, nowMs += 250);
    }
  }

  void Report(int count, uint8_t lossBefore, uint8_t lossAfter, uint8_t burst = 1) {
    for (int i = 0; i < count; ++i) ctrl->OnFecFeedback({100, lossBefore, lossAfter, burst}, nowMs);
  }

  /// How many feedbacks it takes for FEC to go on or off; 0 if it does not within five minutes.
  int FeedUntilSwitch(float loss, lumo::BandwidthState state = lumo::BANDWIDTH_HOLD) {
    const bool wasOn = IsOn();
    for (int count = 1; count <= 1200; ++count) {
      Feed(1, loss, state);
      if (IsOn() != wasOn) return count;
    }
    return 0;
  }

  const FecConfig& Last() const { return configs.at(configs.size() - 1); }
  bool IsOn() const { return !configs.empty() && Last().targetR != kNoFec; }

  FecCtrlPtr ctrl;
  std::vector<FecConfig> configs;
  uint32_t nowMs = UINT32_MAX - 2010;
  uint32_t bandwidth = 1000000;
  uint32_t rttMs = 100;
};

}  // namespace kovi::test
