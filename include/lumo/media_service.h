#pragma once

// What an engine implements for each media service that it registers with a controller.
//
// The controller calls these interfaces inside the engine's own call that led to it, on that
// thread, and one call at a time: it holds its lock meanwhile. A callback may call any operation of
// its own controller, even UnregisterService and Release, and QoSSetOption and QoSGetOption. It
// must not wait for another thread that uses the controller, nor use a second controller whose
// callbacks use this one.

#include <cstdint>

#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <lumo/bandwidth_state.h>
#include <lumo/kovi_result.h>
#include <lumo/network_metric.h>

namespace lumo {

/// How the legacy controller sizes the share of its services of priority 0, which are audio.
struct AdaptiveAudioBandwidthConfig {
  /// While off, no share is offered. A service keeps the last one that it accepted.
  uint8_t enabled = 1;
  /// Offers `fixedBps` in place of a weighted share.
  uint8_t fixedMode = 0;
  /// The range of a weighted share, in bits per second. Neither end is above the service's boost
  /// bandwidth.
  uint32_t minimumBps = 26000;
  uint32_t maximumBps = 60000;
  uint32_t fixedBps = 85000;
  /// The weight of each service of priority 0, and of each other one. Their sum must fit 16 bits.
  uint32_t weightPriorityZero = 1;
  uint32_t weightOther = 4;
  uint32_t reserved = 4;  ///< Not read.
};
static_assert(sizeof(AdaptiveAudioBandwidthConfig) == 28);

/// Answers what a service needs, in bytes per second. The controller asks when the service is
/// registered or resumed and with each of its feedback records, and remembers the answers.
class IQoSServiceContact {
 public:
  virtual ~IQoSServiceContact() = default;

  /// What the service needs at that loss ratio, protection included. `isLowestPriority` marks the
  /// legacy controller's last active service, and the session-based controller's slides.
  /// `isNotAudio` is always false from the legacy controller.
  virtual uint32_t GetRequiredBandwidth(bool isLowestPriority, float lossRatio,
                                        bool isNotAudio) = 0;

  /// What every service gets, in the order of priority, before any gets more.
  virtual uint32_t GetMinBandwidth() = 0;

  /// The least that the media alone can do with.
  virtual uint32_t GetMinMediaBandwidth() = 0;

  /// What the receivers ask for. The legacy controller's history is kept by the sum of these.
  virtual uint32_t GetSubscribedBandwidth() = 0;

  /// The legacy controller shows its record to each service that registers, which may change it
  /// during this call. There is one record for all services.
  virtual void GetAdaptiveAudioBandwidthToggle(AdaptiveAudioBandwidthConfig* config) = 0;

  /// After each allocation: whether spare bandwidth went to the services of the lowest priority.
  virtual void SetBandwidthBoost(bool isBoosted) = 0;

  /// After each allocation of the legacy controller: whether the bandwidth covers all services.
  virtual void SetBandwidthEnough(bool isEnough) = 0;

  /// Never called.
  virtual void ReservedA() {}

  /// Whether the service wants the services of the lowest priority to be served ahead of their
  /// turn while bandwidth is short.
  virtual bool WantsBandwidthBoost() = 0;

  /// Never called.
  virtual void ReservedB() {}

  /// The legacy controller offers a service of priority 0 its share, before each allocation that
  /// follows an evaluation. Answers the share that the service takes, or 0 to go by its minimum.
  virtual uint32_t ApplyBandwidthShare(uint32_t proposedShare) = 0;

  /// What the service could use if it were boosted.
  virtual uint32_t GetBoostBandwidth() = 0;

  /// What the service's media can use. Until the first downgrade, the bandwidth jumps to the sum of
  /// these when that grows.
  virtual uint32_t GetMediaRtpBandwidth() = 0;
};

/// Hears what a service may send. Each kind of controller calls one of the two operations.
class IQoSServiceListener {
 public:
  virtual ~IQoSServiceListener() = default;

  /// From the legacy controller, to every active service after each evaluation, and after each
  /// registration, pause, resumption and removal. The service may send `allocated` of the `total`
  /// bytes per second. The report holds the evaluation's input rate, queuing delay and round-trip
  /// time, and the service's own loss ratio. `isInsufficient` says that some service got less than
  /// its minimum; `isEstimatorDriven` that the total is the transport-wide estimate.
  ///
  /// While `reason` has BANDWIDTH_PROBING, fill the share with padding. At other times the
  /// bandwidth rises only while the services together send all of it.
  virtual void OnBandwidthAllocated(BandwidthState /*reason*/,
                                    const NetworkMonitorReport* /*report*/, uint32_t /*allocated*/,
                                    uint32_t /*total*/, uint8_t /*serviceKind*/,
                                    bool /*isInsufficient*/, bool /*isEstimatorDriven*/) {}

  /// From the session-based controller, when the service's event or the call's total has changed.
  /// Bandwidths are in bits per second. `timeMs` is that of the last feedback record, or 0 before
  /// the first.
  virtual void OnBandwidthEvent(const kovi::Call::BandwidthEvent& /*event*/,
                                KoviResult<uint32_t> /*total*/,
                                KoviResult<kovi::FecConfig> /*fecConfig*/,
                                KoviResult<kovi::RtxConfig> /*rtxConfig*/, uint32_t /*timeMs*/,
                                uint32_t /*rttMs*/) {}
};

}  // namespace lumo
