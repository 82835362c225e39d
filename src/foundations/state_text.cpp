#include "foundations/state_text.h"

namespace lumo {
namespace {

/// In the order in which they are printed.
constexpr struct {
  BandwidthState bit;
  const char* name;
} kStateNames[] = {
    {BANDWIDTH_UP, "BANDWIDTH_UP"},
    {BANDWIDTH_DOWN, "BANDWIDTH_DOWN"},
    {BANDWIDTH_BLOCK, "BANDWIDTH_BLOCK"},
    {BANDWIDTH_REALLOC, "BANDWIDTH_REALLOC"},
    {BANDWIDTH_REACH_MAX, "BANDWIDTH_REACH_MAX"},
    {BANDWIDTH_LOW_SENDRATE, "BANDWIDTH_LOW_SENDRATE"},
    {BANDWIDTH_HIGHESTLEVEL, "BANDWIDTH_HIGHESTLEVEL"},
    {BANDWIDTH_LOSS_RATE_INC, "BANDWIDTH_LOSS_RATE_INC"},
    {BANDWIDTH_RTT_INC, "BANDWIDTH_RTT_INC"},
    {BANDWIDTH_ROLLBACK, "BANDWIDTH_ROLLBACK"},
    {BANDWIDTH_PROBING, "BANDWIDTH_PROBING"},
    {ROLLBACK_TRIGGER, "ROLLBACK_TRIGGER"},
    {LOSS_TRIGGER, "LOSS_TRIGGER"},
    {DELAY_TRIGGER, "DELAY_TRIGGER"},
    {BANDWIDTH_CONGESTED_LOSSPROBING, "BANDWIDTH_CONGESTED_LOSSPROBING"},
    {BANDWIDTH_DRAIN, "BANDWIDTH_DRAIN"},
    {BANDWIDTH_BACKOFF_DELAY_CONTROLLER, "BANDWIDTH_BACKOFF_DELAY_CONTROLLER"},
};

}  // namespace

std::string BandwidthStateToString(BandwidthState state) {
  if (state == BANDWIDTH_HOLD) return "BANDWIDTH_HOLD";
  std::string text;
  for (const auto& [bit, name] : kStateNames) {
    if ((state & bit) == 0) continue;
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

const char* AdjustmentPolicyToString(AdjustmentPolicy policy) {
  switch (policy) {
    case AdjustmentPolicy::BasicHybrid:
      return "basic-hybrid";
    case AdjustmentPolicy::LossBased:
      return "loss-based";
    case AdjustmentPolicy::ShiftDowngrade:
      return "shift-downgrade";
    case AdjustmentPolicy::DeferDowngrade:
      return "defer-downgrade";
  }
  return "unknown";
}

}  // namespace lumo
