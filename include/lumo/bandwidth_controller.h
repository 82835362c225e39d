#pragma once

#include <cstdint>
#include <memory>

#include <kovi/bandwidth_estimator.h>
#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <lumo/evaluator_metrics.h>
#include <lumo/evaluator_params.h>
#include <lumo/export.h>
#include <lumo/group_key.h>
#include <lumo/media_service.h>
#include <lumo/network_metric.h>
#include <zu/reference_control.h>

namespace lumo {

struct NetworkMetricStatsEx {
  /// The share of the time since the first feedback in which the bandwidth covered all services.
  float bandwidthEnoughRatio = 0;
  /// 1 once a service has been registered with another transport than the controller's.
  uint8_t transportModeMismatch = 0;
};
static_assert(sizeof(NetworkMetricStatsEx) == 8);

/// Decides how fast each media service of one connection may send. There are two kinds, the legacy
/// controller and the session-based one; an operation that is marked for one does nothing in the
/// other.
///
/// Create it, Initialize it, and register the services. Then report each packet sent and each
/// feedback record, and the listeners hear their shares. At the end, Release it once for each
/// create, and before the module is unloaded.
///
/// Any thread may call any operation at any time. Bandwidths are in bytes per second unless a name
/// says bits. Times are on the engine's millisecond tick, which may wrap; it is the utility
/// library's low-resolution clock, which the controller reads as well. An int32_t result is 0 for
/// success, and -1 for a null pointer, an unknown service or a call before Initialize.
class IQoSBandwidthController {
 public:
  /// Never delete a controller: Release it.
  virtual ~IQoSBandwidthController() = default;

  /// The bandwidth starts at 320000 or at QOS_OPT_INIT_BANDWIDTH; with `highInitBandwidth` at
  /// 1280000, whatever the options for the start and the maximum say. Without `usePolicy` the
  /// policy is "loss-based". `enableBandwidthEstimator` makes a transport-wide estimator for
  /// GetBandwidthEstimatorEx. A second call changes only what follows from `highInitBandwidth`
  /// later on. `reserved` is not read. The session-based controller judges the path as UDP,
  /// whatever `isUdp` says.
  ///
  /// The legacy controller reads the section "QoS" of the utility library's ini file here and at
  /// each registration. While its "enable" is true, even a missing key applies a default, which
  /// need not be the built-in value. "tcp_min_inc_step" sets the largest increase as well.
  virtual int32_t Initialize(bool isUdp, uint64_t reserved, bool usePolicy, bool highInitBandwidth,
                             bool enableBandwidthEstimator) = 0;

  /// Legacy: whether the sender will probe with padding. Each allocation sets this anew, unless the
  /// estimator drives the bandwidth.
  virtual void EnableProbing(bool needPacing) = 0;

  /// Adds an active service, whose listener may be called before this returns, though after
  /// `*serviceId` is written. Ids start at 1 and are not reused. The contact and the listener must
  /// live until the service is unregistered or the controller's last user has released it.
  ///
  /// `priority` is 0 to 31, else the answer is -1; the legacy controller serves 0 first, and hands
  /// `serviceKind` back to the listener. Only the session-based controller reads the last four
  /// arguments; `sessionType` is the number of a kovi::Call::SessionType.
  virtual int32_t RegisterService(IQoSServiceContact* contact, IQoSServiceListener* listener,
                                  uint32_t* serviceId, uint8_t priority, bool isUdp,
                                  uint8_t serviceKind, uint8_t sessionType, uint32_t maxBandwidth,
                                  const kovi::Call::FecPolicy* fecPolicy,
                                  kovi::Call::RtxPolicy rtxPolicy) = 0;

  /// Once it has returned, the service's contact and listener are not called again.
  virtual int32_t UnregisterService(uint32_t serviceId) = 0;

  /// A paused service gets no share, and its feedback is refused. The others hear their new shares,
  /// even when it was paused already.
  virtual int32_t PauseService(uint32_t serviceId) = 0;

  /// The legacy controller answers ZU_ERROR_FAILURE for a service that is not paused.
  virtual int32_t ResumeService(uint32_t serviceId) = 0;

  /// Takes a feedback record of an active service, with its round-trip time filled in. When that
  /// leads to an evaluation, the listeners hear of it before this returns. `estimatorBandwidthBps`
  /// is the transport-wide estimate, of which the low 32 bits count where feature toggles ask for
  /// it.
  ///
  /// The legacy controller completes the record in place: the send and packet rates, the loss ratio
  /// held to 0..1, and a receive rate of 0 replaced by the send rate less the loss.
  virtual int32_t FeedbackNetworkMetrics(uint32_t nowMs, uint32_t serviceId, NetworkMetric* metric,
                                         uint64_t estimatorBandwidthBps) = 0;

  /// Counts one packet of `length` bytes, or of none when `sendFailed`. It allocates nothing and
  /// calls nobody back. Only the session-based controller tells FEC and retransmissions from media.
  /// `reserved` is not read.
  virtual int32_t FeedbackDataSent(uint32_t nowMs, uint32_t serviceId, uint64_t reserved,
                                   uint32_t length, bool isFec, bool isRtx, bool sendFailed) = 0;

  /// The transport could not send for this service.
  virtual int32_t NotifySendBlock(uint32_t serviceId) = 0;

  /// Gives back one create. The last one waits for an operation that is running on another thread,
  /// and no contact or listener is called once it has returned. Answers 0, unless an operation or a
  /// query still holds the controller after its last user.
  virtual uint32_t Release() = 0;

  /// Legacy: fills the statistics, and appends the convergence records.
  virtual void GetNetworkMetrics(AggregateNetworkMetricStats& stats) = 0;

  /// Legacy: the known capacity of an emulated link, for the emulator ratio; 0 for none.
  virtual void SetEmulatorBandwidth(const uint64_t& bandwidth) = 0;

  /// Legacy: replaces the result of every later evaluation; 0 for off. An estimator that drives the
  /// bandwidth prevails over it.
  virtual void SetManualBandwidth(uint32_t bandwidth) = 0;

  /// Always writes the mismatch. The legacy controller writes the ratio too, or answers false while
  /// it has measured no time; the session-based one leaves the ratio, and answers true.
  virtual bool GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats) = 0;

  /// Legacy, after Initialize: whether to look out for loss that downgrades do not cure. On at
  /// first.
  virtual void EnableInherentLossDetect(bool enable) = 0;

  /// Legacy: lets the bandwidth fall to the minimum media bandwidth of the service of priority 0,
  /// and not only to the sum of all minimums. Off at first.
  virtual void EnableDynamicFecForAudio(bool enable) = 0;

  /// Call it regularly while feedback is missing, so that the bandwidth backs off by about a
  /// fifth. It tells no listener. The legacy controller only traces and counts the back-off; the
  /// session-based one hands it on with the next setting of any service, even an unchanged one.
  virtual void TickKoviForMissingFeedback(uint32_t nowMs) = 0;

  /// Always true.
  virtual bool IsGlobalFlagSet() = 0;

  /// Where earlier calls on this kind of network, or the defaults for the country, suggest that a
  /// call which asks for `requested` should start. False when there is no suggestion, as on TCP and
  /// with `highInitBandwidth`.
  virtual bool GetSuggestedInitBandwidth(uint32_t requested, uint32_t& suggested) = 0;

  /// If the call's feature toggle allows it, learns what this call reaches, and starts from what
  /// earlier ones reached. The engine carries the history from "BandwidthHistoryToWrite" of one
  /// call to "BandwidthHistoryRead" of the next. Only the first use counts.
  virtual void EnableAdaptiveInitBandwidth(uint32_t callId) = 0;

  /// Session-based: when the service's events recommend deep redundancy.
  virtual void SetDredConfig(uint32_t serviceId, const kovi::LossBurstConfig* config) = 0;

  /// The call whose feature toggles and metrics keys apply. Initialize reads the toggles, so this
  /// comes first. Answers the store's result.
  virtual int32_t SetCallId(uint32_t callId) = 0;

  /// After Initialize: makes the evaluation trust the receive rate more.
  virtual void ConfigureRobustRollback(const RobustRollbackParams& params) = 0;
};

/// What the module needs of a controller in order to share it. An engine uses none of it.
class IQoSBandwidthControllerCommon : public IQoSBandwidthController,
                                      public CZuReferenceControlT<CZuMutexThread> {
 public:
  /// False once the last user has left.
  virtual bool AddUser() = 0;

  /// The same as Release.
  virtual uint32_t RemoveUser() = 0;

  /// Without effect.
  virtual void SetPairParamB(const uint32_t* value) = 0;
  virtual void SetPairParamA(const uint32_t* value) = 0;
};

// Any thread may call these functions at any time.

/// One more user of the key's controller, which is a new legacy controller when the key has none.
/// A key that has one gives that, whichever kind it is. Null while the last user of the key's
/// controller is just releasing it; try again.
LUMO_API IQoSBandwidthController* LumoCreateBandwidthController(QoSGroupKey& key);

/// The operations of the same names, of the key's controller. Without one they do nothing, and
/// QoSGetNetworkMetricsEx answers false.
LUMO_API void QoSGetNetworkMetrics(AggregateNetworkMetricStats& stats, QoSGroupKey& key);
LUMO_API bool QoSGetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats, QoSGroupKey& key);
LUMO_API void QoSSetEmulatorBandwidth(unsigned long long& bandwidth, QoSGroupKey& key);

/// The transport-wide estimator that a controller made last, for the engine to feed and to read.
/// Fetch it right after Initialize and keep it: this answers null again as soon as any controller
/// is destroyed, even one without an estimator.
///
/// It estimates only under the call's feature toggle EnableBwEstimator. Hand its estimate to
/// FeedbackNetworkMetrics: under EstimatorDrivesBandwidth too (which on TCP needs
/// EstimatorDrivesBandwidthOverTcp), the legacy controller divides that number in place of its own,
/// even the 0 from before the first feedback. The session-based controller only traces it.
///
/// Its `onBytesSent` does nothing and answers false, and its `getStatistics` gives all 0.
LUMO_API std::shared_ptr<koviv2::BandwidthEstimator> GetBandwidthEstimatorEx();

}  // namespace lumo
