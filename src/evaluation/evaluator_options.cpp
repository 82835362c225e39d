// How the evaluator is configured.

#include <cmath>

#include "evaluation/bandwidth_evaluator.h"
#include "evaluation/defer_downgrade_control.h"
#include "evaluation/downgrade_shift_control.h"
#include "foundations/arithmetic.h"
#include "foundations/option_payload.h"
#include "foundations/trace.h"

namespace lumo {
namespace {

// Takes in the settings and spreads them over the parts of the evaluator. SetOption reads an
// untyped payload through OptionValue, which stores a value only once it has been checked; the
// other setters take typed parameters. The order of calls matters. SetAdjustmentPolicy installs a
// new downgrade control, so a shift level set earlier through OPT_MAX_SHIFT_LEVEL is lost.
// SetDecreaseFloor counts its steps from the range in force at that moment, and a later SetConfig
// does not count them again.
std::unique_ptr<CDowngradeControl> MakeDowngradeControl(AdjustmentPolicy policy) {
  switch (policy) {
    case AdjustmentPolicy::BasicHybrid:
    case AdjustmentPolicy::LossBased:
      // With a single level the first shift already covers the whole gap to the target.
      return std::make_unique<CDowngradeShiftControl>(/*shiftCount=*/1);
    case AdjustmentPolicy::DeferDowngrade:
      return std::make_unique<CDeferDowngradeControl>();
    default:
      return std::make_unique<CDowngradeShiftControl>();
  }
}

/// An option's value as it came from the engine. Each operation hands it to `set` if it is valid,
/// and answers what SetOption does.
struct OptionValue {
  // Borrowed from the caller of SetOption and not kept beyond that call.
  const void* payload;
  uint32_t size;

  // If the payload cannot be read as T, `set` is not called, so the old setting stays in force.
  template <typename T, typename Set>
  int32_t As(Set set) const {
    const std::optional<T> value = ReadPayload<T>(payload, size);
    if (!value) return kFailure;
    set(*value);
    return kSuccess;
  }

  // Accepts values strictly between 0 and 1. An unreadable payload passes the range check and is
  // answered with kFailure by As, so kValueOutOfRange is kept for values that were read.
  template <typename Set>
  int32_t AsRatio(Set set) const {
    const std::optional<float> ratio = ReadPayload<float>(payload, size);
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (ratio && !(*ratio > 0 && *ratio < 1)) return kValueOutOfRange;
    return As<float>(set);
  }
};

}  // namespace

int32_t CBandwidthEvaluator::SetOption(int32_t option, const void* value, uint32_t size) {
  const OptionValue given{value, size};
  CNetworkStability& stability = m_networkMetrics.Stability();
  switch (option) {
    case OPT_CONGESTION_SECTION:
      return given.As<float>([&](float section) { m_congestionControl.SetSection(section); });
    case OPT_CONGESTION_LEVEL_RATIO:
      return given.AsRatio([&](float ratio) { m_congestionControl.SetLevelRatio(ratio); });
    case OPT_MIN_INC_STEP:
      return given.AsRatio([&](float step) { m_congestionControl.SetMinIncStep(step); });
    case OPT_MAX_INC_STEP:
      return given.AsRatio([&](float step) { m_congestionControl.SetMaxIncStep(step); });
    // The ratio is what remains after a cut, not what is taken away: 0.8 keeps 80 percent. A
    // larger value therefore means a gentler downgrade.
    case OPT_MIN_DEC_STEP:
      return given.AsRatio([&](float ratio) { m_decreaseRatio = ratio; });
    case OPT_MAX_DEC_STEP:
      return given.AsRatio([&](float ratio) { SetDecreaseFloor(ratio); });
    // Shares its target with OPT_MAX_DEC_STEP, which may set the same count, so the later of the
    // two options wins.
    case OPT_SNAPSHOT_SIZE:
      return given.As<uint32_t>([&](uint32_t count) { m_lossDetector.SetMaxSnapshotCount(count); });
    case OPT_STABLE_DURATION:
      return given.As<uint32_t>([&](uint32_t ms) { stability.SetStableDuration(ms); });
    case OPT_STABLE_DEVIATION:
      return given.As<float>([&](float bps) { stability.SetStableDeviation(bps); });
    case OPT_MAX_SHIFT_LEVEL:
      return given.As<uint32_t>([&](uint32_t top) { m_downgradeControl->SetMaxShiftLevel(top); });
    case OPT_MAX_ADJUST_INTERVAL:
      return given.As<uint32_t>([&](uint32_t ms) { m_adjustIntervalMs = ms; });
    case OPT_INHERENT_LOSS_DETECT:
      return given.As<uint8_t>([&](uint8_t on) { m_lossDetector.Enable(on != 0); });
    case OPT_BANDWIDTH_ROLLBACK:
      return given.As<uint8_t>([&](uint8_t on) { m_bandwidthRollback = on != 0; });
    default:
      return kFailure;
  }
}

/// A detection may then take as many of the deepest downgrades as the range has room for.
void CBandwidthEvaluator::SetDecreaseFloor(float ratio) {
  m_decreaseFloor = ratio;
  const double range = static_cast<double>(m_minBandwidth) / m_maxBandwidth;
  // Solves ratio^steps = range. With a minimum of 100, a maximum of 1000 and a ratio of 0.5 it is
  // 3.32, so 3 steps. AsRatio keeps the ratio below 1, so the divisor is not zero.
  const auto steps = SaturateCast<uint32_t>(std::log(range) / std::log(ratio));
  // When a single cut would overshoot the whole range, as with a ratio of 0.001 in that example,
  // the count comes to 0 and the previous limit is kept.
  if (steps != 0) m_lossDetector.SetMaxSnapshotCount(steps);
}

// A zero in any of the three fields means that the current value stays.
void CBandwidthEvaluator::SetConfig(const BandwidthEvaluatorConfig& config) {
  if (config.minBandwidth != 0) m_minBandwidth = config.minBandwidth;
  if (config.maxBandwidth != 0) m_maxBandwidth = config.maxBandwidth;
  // Follows the limits, so that SetBandwidth runs with the new range in place. The current
  // bandwidth is set again even when no initial one is given.
  SetBandwidth(config.initBandwidth != 0 ? config.initBandwidth : m_bandwidth);

  // Marked as a jump, unlike the changes that Adjustment records. It reads m_bandwidth, so it has
  // to follow the call above.
  m_changeStats.RecordBandwidthChange(m_bandwidth, /*jump=*/true);
  m_lossRollback.Reset();
  m_congestionControl.Restart(m_minBandwidth);
  LUMO_TRACE(Info, "CBandwidthEvaluator::SetConfig, initBandwidth = "
                       << BytesToBits(config.initBandwidth)
                       << ", minBandwidth = " << BytesToBits(config.minBandwidth)
                       << ", maxBandwidth = " << BytesToBits(config.maxBandwidth)
                       << ", m_bandwidth = " << BytesToBits(m_bandwidth));
}

void CBandwidthEvaluator::SetAdjustmentPolicy(AdjustmentPolicy policy) {
  m_policy = policy;
  m_lossRollback.Enable(WantsFastProbing());
  m_downgradeControl = MakeDowngradeControl(policy);
  // The control is new and has not been given the prefix that SetLogPrefix handed to the one
  // before it.
  m_downgradeControl->SetLogPrefix(m_logPrefix);
}

void CBandwidthEvaluator::SetRequiredBandwidth(uint32_t bandwidth) {
  LUMO_TRACE(Debug, "CBandwidthEvaluator::SetRequiredBandwidth, requiredBandwidth = "
                        << BytesToBits(bandwidth));
}

void CBandwidthEvaluator::EnableProbing(bool needPacing, uint32_t nowMs) {
  // Repeating the current setting does nothing, so it does not reset the pacing parameters a
  // second time.
  if (needPacing == m_probeTrigger.IsPacingRequested()) return;
  LUMO_TRACE(Info, "CBandwidthEvaluator::EnableProbing, bNeedPacing = " << needPacing);
  m_probeTrigger.SetPacingRequested(needPacing);
  if (!needPacing) m_probeTrigger.ResetPacingParams(nowMs, /*lowBandwidth=*/false);
}

void CBandwidthEvaluator::SetProbingControlParams(const ProbingControlParams& params) {
  m_probeTrigger.SetParams(params);
  // Goes through the setter rather than the member, so that the loss rollback is switched along
  // with fast probing.
  EnableFastProbing(params.fastProbingEnabled != 0);
}

void CBandwidthEvaluator::EnableFastProbing(bool enable) {
  m_fastProbing = enable;
  m_lossRollback.Enable(WantsFastProbing());
}

void CBandwidthEvaluator::SetDelayControlParams(const DelayControlParams& params) {
  m_delayController.SetParams(params);
}

void CBandwidthEvaluator::SetLogPrefix(const std::string& prefix) {
  m_logPrefix = prefix;
  m_lossRollback.SetLogPrefix(prefix);
  m_lossDetector.SetLogPrefix(prefix);
  m_congestionControl.SetLogPrefix(prefix);
  m_probeTrigger.SetLogPrefix(prefix);
  m_damper->SetLogPrefix(prefix);
  m_networkMetrics.SetLogPrefix(prefix);
  m_downgradeControl->SetLogPrefix(prefix);
}

}  // namespace lumo
