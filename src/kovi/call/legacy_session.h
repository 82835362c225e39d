/*
 * Declares the session of a legacy call, which turns the bandwidth allotted to it into rates for
 * media, FEC and retransmission. Controls arrive through SetControl and are kept in fields, and
 * some are also handed to the FEC controller, the network monitor or the call. The FEC controller
 * publishes its configuration through the private sink base, and the last one is kept for the next
 * split. GetBandwidthEvent picks a builder by resilience mode. Builders that apply hysteresis
 * remember the media rate they report, so asking for one event can affect the next.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kovi/call/legacy_call.h"
#include "kovi/call/session_data.h"
#include "kovi/resilience/fec_ctrl_interface.h"
#include "kovi/resilience/peak_hold.h"
#include "kovi/resilience/rtx_ctrl_interface.h"
#include "measurement/network_monitor.h"

// The pointer member below needs no more than this declaration. A source that calls through it
// must include hybrid_fec_ctrl.h, as the controls and events do.
class HybridFecCtrl;

namespace kovi {

/// A session of a legacy call. It feeds its network monitor, its FEC controller and, with an RTX
/// mode, its retransmission controller, and splits its share as they advise.
class LegacyCallImpl::SessionData final : private IFecConfigSink, public kovi::SessionData {
 public:
  SessionData(LegacyCallImpl& call, const Call::SessionPolicy& policy);

  uint32_t GetMinBandwidth() const override;
  uint32_t GetMaxBandwidth() const override;
  uint32_t GetRequiredBandwidth() const override;
  void SetControl(const ControlSetterBase& setter, uint32_t nowMs) override;
  void GetControl(ControlGetterBase& getter) override;
  Call::BandwidthEvent GetBandwidthEvent() override;

  // Feedback times are in microseconds, while the controls and the send rate take milliseconds, so
  // the two must not be mixed.
  void OnRateAdaptationFeedback(const RateAdaptationFeedback& feedback, int64_t timeUs);
  void OnFecFeedback(const FecFeedback& feedback, int64_t timeUs);
  void NotifySendBlock() { m_monitor->NotifySendBlock(); }

  /// Passes an evaluation on to the controllers, once the shares have followed it.
  void UpdateNetworkStatus(const lumo::NetworkMonitorReport& report, int64_t timeUs);

 private:
  /// The source packets of a block whose shape the policy leaves open.
  static constexpr uint32_t kDynamicBlockK = 25;
  // This is 75 ms, and it holds until MaxResilienceDelaySetter replaces it.
  static constexpr float kDefaultResilienceDelaySec = 0.075f;
  /// Retransmissions are not asked for more often than this.
  static constexpr float kShortestRoundSec = 0.02f;

  struct FecSplit {
    uint32_t mediaBps;
    uint32_t fecBps;
  };

  // Its life and its feedback: legacy_session.cpp.

  void OnStart() override;
  void OnStop() override;
  void CreateFecCtrl();
  void InstallFecCtrl(FecCtrlType type);
  void CreateStaticFecCtrl();
  void CreateDynamicFecCtrl(float maxFecToRtpRatio);
  void CreateHybridFecCtrl(const Call::FecPolicy::HybridParams& params);
  void SetFecTiming();
  void LetFecFollowLoss();
  void ShareMediaLimits();
  void OnSendRateMeasured(uint32_t rateBps, uint32_t nowMs);
  void EstimateSendRate(const RateAdaptationFeedback& feedback, uint32_t nowMs);
  void UpdateEdgeSendRate(uint32_t rateBps, uint32_t nowMs);
  uint32_t GetEdgeSendRate() const { return m_sendPeak.Peak(); }
  void FeedMonitor(const RateAdaptationFeedback& feedback, uint32_t nowMs);
  uint32_t GetAvailableBandwidth(uint32_t receiveRate) const;
  void FeedFecCtrl(const AdaptationFeedback& feedback, uint32_t nowMs);

  // How it protects its media: legacy_session_resilience.cpp.

  ResilienceMode DecideResilienceMode() const;
  ResilienceMode GetFecCtrlResilienceMode() const;
  bool DoesRtxFitDelay() const;
  float GetProtectionRatio(uint32_t mediaBps) const;
  uint32_t GetRtxBandwidthForMedia(uint32_t bps) const;
  // The null test comes first, so a session without a retransmission controller can ask and gets
  // false.
  bool IsRtxEnabled() const { return m_rtx != nullptr && m_rtx->IsRtxEnabled(); }
  bool IsFecDynamic() const;
  float GetCurrentLoss() const;
  float GetTargetLoss() const;
  // Both hybrid builders and the RTX builder without rate adaptation use this to keep
  // retransmission enabled when its rate comes out as 0.
  bool HasRecentLoss() const;
  // The FEC builder does not ask this. It works out probing from the published probe rate and from
  // padding on a downgrade.
  bool IsProbing() const;

  // Its events: legacy_session_events.cpp. The builders leave the fields that are common to all
  // modes to GetBandwidthEvent.

  Call::BandwidthEvent BuildEvent(ResilienceMode mode);
  Call::BandwidthEvent GetCurrentBandwidthUnderFecMode(bool withHysteresis = true);
  Call::BandwidthEvent GetCurrentBandwidthUnderRtxMode();
  // This builder can be const because it skips ApplyHysteresis, which writes m_reportedMediaBps. A
  // builder that holds back small rises cannot be.
  Call::BandwidthEvent GetCurrentBandwidthUnderRtxModeWithNoRateAda() const;
  Call::BandwidthEvent GetCurrentBandwidthUnderAlternatingMode();
  Call::BandwidthEvent GetCurrentBandwidthUnderHybridMode();
  Call::BandwidthEvent GetCurrentBandwidthUnderHybridModeWithNoRateAda() const;
  Call::BandwidthEvent GetCurrentBandwidthWithProbingPadding(bool asRtx);
  Call::BandwidthEvent SplitByRtxRate() const;
  FecSplit SplitAllocationForFec(bool probing) const;
  uint32_t RestOfAllocation(uint32_t usedBps) const;
  void ApplyHysteresis(uint32_t& mediaBps, uint32_t& protectionBps, bool probing);
  RtxConfig GetOutgoingRtxConfig();

  // Its FEC settings: legacy_session_fec_config.cpp.

  void OnFecConfigChange(const FecConfig& config, uint32_t nowMs) override;
  void KeepStaticFecConfig(const FecConfig& config);
  void KeepDynamicFecConfig(const FecConfig& config);
  void KeepHybridFecConfig(const FecConfig& config);
  uint32_t GetProtectedPacketRate(uint32_t mediaBps) const;
  float GetEffectiveFecDelay(uint32_t packetRate) const;
  void UpdateEstimateFECEncoderStats(float delaySec, uint32_t packetRate);
  FecSplit SplitByStaticBlock(uint32_t totalBps) const;
  FecSplit SplitByFecRatio(uint32_t totalBps, bool probing) const;
  FecConfig BuildStaticFecConfig(uint32_t totalBps) const;
  FecConfig GetOutgoingFecConfig();
  FecConfig AddDynamicSettings(FecConfig config) const;
  FecConfig GetOutgoingHybridFecConfig() const;

  // Its controls: legacy_session_controls.cpp.

  void MaxMediaBandwidthSetter(Set<Call::CtrlMaxMediaBandwidth> bandwidth);
  void MinMediaBandwidthSetter(Set<Call::CtrlMinMediaBandwidth> bandwidth);
  void MediaBandwidthLimitsSetter(Set<Call::CtrlMediaBandwidthLimits> limits);
  void NominalMediaBandwidthSetter(Set<Call::CtrlNominalMediaBandwidth> bandwidth);
  void FairBandwidthWeightSetter(Set<SessionCtrlFairBandwidthWeight> weight);
  void BandwidthOversubscriptionSetter(Set<Call::CtrlBandwidthOversubscription> mark);
  void BandwidthReserveRatioSetter(Set<SessionCtrlBandwidthReserveRatio> ratio);
  void RequiredBandwidthSetter(Set<Call::CtrlRequiredBandwidth> bandwidth);
  // This setter and the next take the time because they record a measured rate. SetControl
  // therefore dispatches them apart from the others.
  void SenderReportSetter(Set<Call::CtrlSenderReport> report, uint32_t nowMs);
  void EdgeSendRateSetter(Set<Call::CtrlEdgeSendRate> rate, uint32_t nowMs);
  void FECEncoderStatsSetter(Set<Call::CtrlFECEncodeStats> stats);
  void DelayThresholdSetter(Set<Call::CtrlDelayThreshold> seconds);
  void LossRateMonitorConfigSetter(Set<SessionCtrlLossRateMonitorConfig> config);
  void BufferBloatMonitorParamsSetter(Set<SessionCtrlBufferBloatMonitorParams> params);
  void EnableFastDrainSetter(Set<Call::CtrlEnableFastDrain> enable);
  void MaxFecToRtpRatioSetter(Set<CallCtrlMaxFecToRtpRatio> ratio);
  void FecDRedConfigSetter(Set<SessionCtrlFecDRedConfig> config);
  void FecOptimisedModeSetter(Set<Call::CtrlFecOptimisedMode> enable);
  void TargetLossSetter(Set<Call::CtrlTargetLoss> loss);
  void TargetLossIntervalSetter(Set<Call::CtrlTargetLossInterval> seconds);
  void EnableRtxSetter(Set<Call::CtrlEnableRtx> enable);
  void NackIntervalSetter(Set<Call::CtrlNackInterval> seconds);
  void MaxResilienceDelaySetter(Set<Call::CtrlMaxResilienceDelay> seconds);
  void RtxDelayThresholdSetter(Set<Call::CtrlRtxDelayThreshold> seconds);

  void BandwidthReserveRatioGetter(Get<SessionCtrlBandwidthReserveRatio> ratio) const;
  void DelayThresholdGetter(Get<Call::CtrlDelayThreshold> seconds) const;
  void LossRateMonitorConfigGetter(Get<SessionCtrlLossRateMonitorConfig> config) const;
  void BufferBloatMonitorParamsGetter(Get<SessionCtrlBufferBloatMonitorParams> params) const;
  void EnableFastDrainGetter(Get<Call::CtrlEnableFastDrain> enabled) const;
  void FecConfigGetter(Get<Call::CtrlFecConfig> config);
  void RtxConfigGetter(Get<Call::CtrlRtxConfig> config);
  void MaxFecToRtpRatioGetter(Get<CallCtrlMaxFecToRtpRatio> ratio) const;
  void FecDRedConfigGetter(Get<SessionCtrlFecDRedConfig> config) const;
  void FecOptimisedModeGetter(Get<Call::CtrlFecOptimisedMode> enabled) const;
  void TargetLossGetter(Get<Call::CtrlTargetLoss> loss) const;
  void TargetLossIntervalGetter(Get<Call::CtrlTargetLossInterval> seconds) const;
  void EnableRtxGetter(Get<Call::CtrlEnableRtx> enabled) const;
  void NackIntervalGetter(Get<Call::CtrlNackInterval> seconds) const;
  void MaxResilienceDelayGetter(Get<Call::CtrlMaxResilienceDelay> seconds) const;
  void RtxDelayThresholdGetter(Get<Call::CtrlRtxDelayThreshold> seconds) const;

  // Held by reference, so the call must outlive the session. The events read its rate adaptation
  // flag and evaluated state from here.
  LegacyCallImpl& m_call;
  std::string m_logPrefix;
  // The setters and GetBandwidthEvent use it without a null test, so a controller must be
  // installed before they run.
  FecCtrlPtr m_fec;
  // It does not own the controller, so it has to change whenever m_fec does. While it is null,
  // hybrid mode falls back to the alternating builder.
  HybridFecCtrl* m_hybridFec = nullptr;  ///< The same controller, when the FEC type is hybrid.
  // It may be null: EnableRtxSetter then refuses the control.
  std::unique_ptr<rtx::IKoviRtxCtrl> m_rtx;
  std::unique_ptr<lumo::CNetworkMonitor> m_monitor;

  // As the controls left them.
  float m_maxResilienceDelaySec = kDefaultResilienceDelaySec;
  // This is the value as it was set. The FEC controller and the getter are given the result of
  // GetTargetLoss() instead.
  float m_targetLoss = 0;
  float m_targetLossIntervalSec = 80;
  float m_rtxDelayThresholdSec = 0.15f;
  float m_nackIntervalSec = 0.06f;
  float m_delayThresholdSec = 0.15f;
  uint32_t m_probeRequiredBps = 0;
  // The setter returns early when the value is unchanged, so this must start out agreeing with the
  // mode the FEC controller starts in. The same holds for m_fastDrain and the monitor.
  bool m_fecOptimised = false;
  bool m_fastDrain = false;
  // The getters answer from this copy and the two below it, so a setter must update the copy as
  // well as the receiver.
  lumo::BufferBloatMonitorParams m_bufferBloatParams;
  lumo::LossRateMonitorConfig m_lossRateMonitorConfig;
  LossBurstConfig m_lossBurstConfig;

  // What is sent.
  SenderReport m_senderReport;
  FecEncodeStats m_encodeStats;
  uint32_t m_sendBps = 0;
  bool m_sendRateMeasured = false;  ///< Until it is, it is worked out from the feedback.
  PeakHold m_sendPeak;
  uint32_t m_sendPeakTimeMs = 0;

  // What the feedback said. A time of 0 is never.
  int64_t m_lastFeedbackUs = 0;
  int64_t m_lastLossUs = 0;
  float m_smoothedLoss = 0;  ///< Without rate adaptation; with it, the monitor's counts.
  float m_smoothedRttSec = 0;

  // What the FEC controller published last, fitted to the session's limits.
  FecConfig m_fecConfig;
  float m_fecRatio = 0;           ///< FEC over media.
  uint32_t m_hybridRtxRatio = 0;  ///< Retransmission over media, in whole multiples.

  // The next rise is measured from this rate. While it is 0 no rise is held back, since a tenth of
  // 0 is 0.
  uint32_t m_reportedMediaBps = 0;
};

using LegacySession = LegacyCallImpl::SessionData;

}  // namespace kovi
