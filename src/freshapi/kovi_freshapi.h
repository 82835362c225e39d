#pragma once

#include <cstdint>

#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <kovi/sender_report.h>
#include <lumo/evaluator_metrics.h>
#include <lumo/evaluator_params.h>
#include <lumo/kovi_result.h>

namespace lumo {

/// What a controller can ask of its rate-adaptation call. Bandwidths are in bits per second, and a
/// `time` is in 0.1 ms. An int32_t result is 0 or -1; a getter that fails answers an invalid result
/// or the default value.
///
/// Callers serialise. Whatever changes a session, or reports on one, runs the bandwidth callback.
class IKoviFreshAPI {
 public:
  using Session = kovi::Call::Session;

  virtual ~IKoviFreshAPI() = default;

  /// The time, which wraps.
  virtual uint32_t Now() = 0;

  virtual int32_t SetMaxBandwidth(uint32_t bandwidth) = 0;
  virtual int32_t SetCurrentBandwidth(uint32_t bandwidth) = 0;
  virtual uint32_t GetCurrentBandwidth() = 0;

  /// Invalid until the call has evaluated a bandwidth.
  virtual KoviResult<uint32_t> GetEstimateTotalBandwidth() = 0;

  virtual int32_t SetMaxAdjustInterval(float intervalMs) = 0;
  virtual int32_t SetRateAdaptation(bool enable) = 0;
  virtual int32_t SetDelayControlParam(const DelayControlParams& params) = 0;
  virtual DelayControlParams GetDelayControlParams() = 0;
  virtual int32_t SetProbingControlParam(const ProbingControlParams& params) = 0;
  virtual int32_t SetDREDConfig(Session session, const kovi::LossBurstConfig& config) = 0;
  virtual int32_t EnableInherentLossDetect(const InherentLossDetectParams& params) = 0;
  virtual int32_t SetFastProbing(bool enable) = 0;
  virtual int32_t SetAgreedUpspeeding(bool enable) = 0;

  /// Makes the call adjust now, without feedback.
  virtual int32_t SetTriggerAdjustmentTime() = 0;

  /// Replaces any earlier callback.
  virtual int32_t RegisterBandwidthCallback(const kovi::Call::BandwidthCallback& callback) = 0;

  /// `session` is written unless there is no call.
  virtual int32_t createSession(const kovi::Call::SessionPolicy& policy, Session& session) = 0;
  virtual int32_t DestroySession(Session session) = 0;
  virtual kovi::SessionState GetSessionState(Session session) = 0;
  virtual int32_t StartSession(Session session) = 0;
  virtual int32_t StopSession(Session session) = 0;

  /// Each first moves the other limit out of the way. That runs the callback, which may end the
  /// session and give its id to another, so `session` is read again afterwards.
  virtual int32_t SetMinMediaBandwidth(const Session& session, uint32_t bandwidth) = 0;
  virtual int32_t SetMaxMediaBandwidth(const Session& session, uint32_t bandwidth) = 0;

  virtual int32_t SetNominalMediaBandwidth(Session session, uint32_t bandwidth) = 0;
  virtual int32_t SetOptimizedFecMode(Session session, bool enable) = 0;
  virtual int32_t SetFastDrain(Session session, bool enable) = 0;
  virtual int32_t SetMaxResilienceDelay(Session session, uint64_t delayMs) = 0;
  virtual int32_t SetRtxDelayThreshold(Session session, uint64_t delayMs) = 0;

  /// Refuses 0.
  virtual int32_t SetBandwidthDelayThreshold(Session session, uint64_t delayMs) = 0;

  virtual int32_t NotifySendBlock(Session session) = 0;
  virtual int32_t IncomingRtcpReport(Session session, uint32_t time,
                                     const kovi::RtcpReport& report) = 0;
  virtual KoviResult<kovi::FecConfig> GetFecConfig(Session session) = 0;
  virtual KoviResult<kovi::RtxConfig> GetRtxConfig(Session session) = 0;
  virtual int32_t UpdateEdgeSendRate(Session session, uint32_t rate) = 0;
  virtual int32_t SetRequiredBandwidthForProbing(Session session, uint32_t bandwidth) = 0;
  virtual int32_t UpdateSenderReport(Session session, const kovi::SenderReport& report) = 0;
  virtual int32_t UpdateFecEncoderStats(Session session, const kovi::FecEncodeStats& stats) = 0;

  /// Never fails.
  virtual int32_t SetPeriodicLogInterval(float intervalSec) = 0;

  virtual int32_t EnableRtx(Session session, bool enable) = 0;
  virtual int32_t SetMaxFecToRtpRatio(Session session, float ratio) = 0;
  virtual int32_t EnableBandwidthMetrics(bool enable) = 0;

  /// Starts them over.
  virtual BandwidthMetrics GetBandwidthMetrics() = 0;

  virtual int32_t ConfigureRobustRollback(const RobustRollbackParams& params) = 0;

  /// Lets the marked sessions overlap their shares. Switching it off clears the marks.
  virtual int32_t ConfigureBandwidthSharing(bool enable) = 0;
  virtual int32_t MarkForBandwidthSharing(Session session) = 0;

  virtual int32_t SetBandwidthEstimate(uint32_t estimate) = 0;
};

}  // namespace lumo
