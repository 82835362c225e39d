#pragma once

#include <cstdint>
#include <string>

#include <lumo/adjustment_policy.h>
#include <lumo/bandwidth_state.h>
#include <lumo/export.h>
#include <lumo/network_metric.h>

namespace lumo {

/// Upper bounds of a monitor. A positive delay bound pulls its lower bound down with it.
struct NetworkMonitorThresholds {
  int32_t rttUpperBound = 0;     ///< In ms; ignored unless positive.
  int32_t qdelayUpperBound = 0;  ///< In ms; ignored unless positive.
  float lossRateThreshold = 1;   ///< Ignored unless below 1.
};
static_assert(sizeof(NetworkMonitorThresholds) == 12);

/// While enabled, the buffer-bloat monitor takes the place of a monitor's two delay detectors.
struct BufferBloatMonitorParams {
  uint8_t enabled = 0;
  float delayThreshold = 0.1f;  ///< In seconds.
};
static_assert(sizeof(BufferBloatMonitorParams) == 8);

enum class LossDetectorMode : uint32_t {
  Score = 0,
  ZTest = 1,  ///< A two-proportion Z-test over windows of packets.
};

/// Chooses a monitor's loss detector. The fields after `mode` are taken only with the Z-test.
struct LossRateMonitorConfig {
  LossDetectorMode mode = LossDetectorMode::Score;
  /// The critical value of the Z statistics.
  float zThreshold = 1.64f;
  /// This many failed tests in a row are congestion; at half of it the state falls back.
  uint16_t maxFailures = 3;
  /// A window with too few packets is closed early only when it is longer than this, and fails.
  int64_t minTestDurationMs = 750;
  /// After this long without enough failures, congestion counts as alleviated.
  int64_t alleviateDelayMs = 1000;
  /// Reference windows are dropped beyond this age while there is no congestion,
  int64_t refWindowMaxAgeMs = 60000;
  /// and beyond this one while there is.
  int64_t refWindowMaxAgeCongestedMs = 0;
  /// Whether a window is compared with the reference windows as well.
  uint8_t useReference = 1;
};

/// The options of INetworkMonitor::SetOption, with the values that they start at. Scores and
/// counts are numbers of feedback records.
enum NetworkMonitorOption : uint32_t {
  OPT_LOSSRATE_SCORE_LOWERBOUND = 0,  ///< With little loss, until congestion has eased; 5.
  OPT_LOSSRATE_SCORE_UPPERBOUND = 1,  ///< With too much loss, until it is congestion; 12.
  OPT_QDELAY_LOWERBOUND = 2,          ///< 100 ms.
  OPT_QDELAY_INCTREND_CNT = 3,        ///< With a high or rising queuing delay; 12.
  OPT_QDELAY_DECTREND_CNT = 4,        ///< With a low or falling one; 6.
  OPT_RTT_LOWERBOUND = 5,             ///< 10 ms.
  OPT_RTT_INCTREND_CNT = 6,           ///< With a high or rising round-trip time; 12.
  OPT_RTT_DECTREND_CNT = 7,           ///< With a low or falling one; 6.
};

class INetworkMonitor;

/// Hears a monitor's result for each feedback record, inside the call that fed it.
class INetworkMonitorSink {
 public:
  virtual void OnAdjustment(uint32_t nowMs, BandwidthState state,
                            const NetworkMonitorReport* report, INetworkMonitor* from) = 0;
  virtual ~INetworkMonitorSink() = default;
};

/// Turns the feedback records of one media service into congestion states. It takes no lock:
/// callers that share a monitor serialise their calls.
class INetworkMonitor {
 public:
  /// Feeds one record, and tells the sinks before it returns. A record whose receive rate is 0
  /// is dropped.
  virtual void OnNetworkMetric(uint32_t nowMs, const NetworkMetric* metric) = 0;

  virtual void SetThresholds(const NetworkMonitorThresholds* thresholds) = 0;
  virtual void SetQDelayLowerBound(uint32_t boundMs) = 0;
  virtual void SetRTTLowerBound(uint32_t boundMs) = 0;

  /// The margin that the lower bound keeps above the smallest round-trip time.
  virtual void SetMinRTTMargin(uint32_t marginMs) = 0;

  /// Allows the result BANDWIDTH_DRAIN.
  virtual void EnableFastDrain(bool enable) = 0;

  virtual void SetBufferBloatMonitorParams(const BufferBloatMonitorParams* params) = 0;
  virtual void SetLossRateMonitorConfig(const LossRateMonitorConfig* config) = 0;

  /// Sinks are not owned. False for null, and when nothing changes.
  virtual bool AddSink(INetworkMonitorSink* sink) = 0;
  virtual bool RemoveSink(INetworkMonitorSink* sink) = 0;

  /// The transport could not send.
  virtual void NotifySendBlock() = 0;

  /// Restarts the detectors after the caller has acted on `state`.
  virtual void Reset(BandwidthState state) = 0;

  /// Sets a NetworkMonitorOption; `value` points to an int32_t. Answers 0; -1 for an unknown
  /// option, a null value or a size other than 4; -2 for a value that is not positive.
  virtual int32_t SetOption(uint32_t option, const void* value, uint32_t size) = 0;

  /// The text at the start of the monitor's trace lines.
  virtual void SetLogPrefix(const std::string& /*prefix*/) {}

  virtual ~INetworkMonitor() = default;
};

/// On UDP a monitor watches loss and delay, or loss alone with the loss-based policy; on TCP it
/// watches delay and blocked sends. Null for any other connection type. The caller owns it.
LUMO_API INetworkMonitor* CreateNetworkMonitor(ConnectionType connection, AdjustmentPolicy policy);

/// Does nothing for null. The monitor's sinks are not told.
LUMO_API void DestroyNetworkMonitor(INetworkMonitor* monitor);

}  // namespace lumo
