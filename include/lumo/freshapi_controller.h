#pragma once

// The session-based ("FreshAPI") controller. Each service is a session of one rate-adaptation call,
// which divides the bandwidth and sizes FEC and retransmission. The listeners hear of it through
// OnBandwidthEvent.

#include <cstdint>

#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <lumo/bandwidth_controller.h>
#include <lumo/export.h>
#include <lumo/group_key.h>

namespace lumo {

/// What the receiver's FEC decoder saw since its last report. Losses are fractions of 255.
struct FecFeedbackStats {
  uint32_t rtpPkt = 0;  ///< Media packets that were expected.
  uint8_t lossBeforeRec = 0;
  uint8_t lossAfterRec = 0;
  uint8_t maxBurst = 0;  ///< The longest run of lost packets.
  uint8_t unused = 0;    ///< Not read.
  uint32_t fecPkt = 0;
  uint8_t fecLoss = 0;   ///< Of the FEC packets themselves.
  uint8_t reserved = 0;  ///< Handed on, and without effect.
};
static_assert(sizeof(FecFeedbackStats) == 16);

/// What the session-based controller can do beyond IQoSBandwidthController, whose rules for units,
/// results and threads hold here too. A key may give either kind of controller, so ask:
///
///   auto* fresh = dynamic_cast<IQoSBandwidthControllerFreshAPI*>(controller);
///
/// Registering. There is room for sixteen services. `sessionType` sets the order in which they are
/// served, and `priority` does not: main audio, slides audio, slides video, main video, then the
/// rest. `maxBandwidth` covers media, FEC and retransmission, and is at least the contact's minimum
/// media bandwidth. `fecPolicy` must not be null. A service whose limits or policies are refused is
/// not registered, and gets the id 0.
///
/// Feedback. FeedbackNetworkMetrics answers 0 when the call took the report. It leaves the record
/// as it is, so one with a receive rate of 0 leads to no evaluation. The contact's
/// GetMediaRtpBandwidth is the service's demand: keep it between the minimum media bandwidth at
/// registration and `maxBandwidth`, or 0 for the latter. Any other demand is refused once, which
/// drops that one report and leaves the limit as it was.
///
/// Events.
/// - None is delivered until the call has an estimate of its total. Under the policy "basic-hybrid"
///   it never has one, so no event ever reaches a listener.
/// - An event that the service has heard is repeated only when the total differs from the one that
///   went out last, to whichever service. So a change of the total alone reaches only one listener.
/// - Under FecType::Hybrid, `maxRtxRatio` does not apply: retransmission may take half the share.
/// - The bandwidth jumps to the services' demand when that grows, but only until the first event
///   that reports a downgrade. From then on it has to climb, for the rest of the controller's life.
class LUMO_API IQoSBandwidthControllerFreshAPI : public IQoSBandwidthControllerCommon {
 public:
  /// How the call hands the controller an event, with the time in 0.1 ms. An engine does not use
  /// it. True when the event was delivered, or dropped as a repeat.
  virtual bool NotifyBandwidthEvent(const kovi::Call::Session& session,
                                    const kovi::Call::BandwidthEvent& event,
                                    const uint32_t* time) = 0;

  /// Gives the service a new session with these policies. It keeps its id and its limits, and stays
  /// paused if it is; what was set on the old session has to be set again. When the policies are
  /// refused, the answer is -1 and the service has no session: it gets no share, and what needs a
  /// session answers -1, until it is re-initialised or unregistered.
  virtual int32_t ReInitService(uint32_t serviceId, const kovi::Call::FecPolicy* fecPolicy,
                                kovi::Call::RtxPolicy rtxPolicy) = 0;

  /// What the service's FEC encoder has been doing.
  virtual int32_t UpdateFecEncoderStatsFreshAPI(uint32_t serviceId,
                                                const kovi::FecEncodeStats* stats) = 0;

  /// What the receiver's FEC decoder has seen of an active service.
  virtual int32_t UpdateFecFeedback(uint32_t serviceId, const FecFeedbackStats* stats) = 0;

  /// Switches retransmission, for a service whose policy has an RTX mode. On at first.
  virtual void EnableKoviFreshAPIRTX(uint32_t serviceId, bool enable) = 0;

  /// The longest that a repair may take; 75 ms at first. Above 150 ms, retransmission takes the
  /// place of dynamic FEC for a service that has both.
  virtual int32_t SetMaxResilienceDelay(uint32_t serviceId, uint32_t delayMs) = 0;

  /// Replaces the policy's limit on the FEC rate over the media rate. -1 for a negative ratio, and
  /// for a FEC type that has none.
  virtual int32_t SetMaxFecToRtpRatio(uint32_t serviceId, float ratio) = 0;

  /// How the controller adds up what its active services ask for. An engine does not use it. True
  /// when the sum has passed an earlier peak.
  virtual bool SumServiceDemands() = 0;
};

/// As LumoCreateBandwidthController, but a key that has no controller gets a session-based one.
LUMO_API IQoSBandwidthController* LumoCreateBandwidthControllerFreshAPI(QoSGroupKey& key);

}  // namespace lumo
