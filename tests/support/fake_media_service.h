#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <lumo/media_service.h>

namespace lumo::test {

/// A media service that answers what its fields say, and remembers what it was told last.
class FakeMediaService : public IQoSServiceContact, public IQoSServiceListener {
 public:
  /// In bytes per second.
  struct Demand {
    uint32_t min = 0;
    uint32_t required = 0;
    // Fields left out follow an earlier one, so {.min = 1000, .required = 5000} also means a
    // mediaRtp and a subscribed of 5000 and a minMedia of 1000. This relies on min and required
    // being declared first.
    uint32_t mediaRtp = required;
    uint32_t subscribed = required;
    uint32_t minMedia = min;
    uint32_t boost = 0;
    bool wantsBoost = false;
    // When false, the service answers an offered share with 0, but offeredShare still records the
    // offer.
    bool takesShare = false;
  };

  struct Question {
    bool isLowestPriority = false;
    float lossRatio = 0;
    bool isNotAudio = false;
  };

  struct Allocation {
    BandwidthState reason = BANDWIDTH_HOLD;
    NetworkMonitorReport report;
    uint32_t allocated = 0;
    uint32_t total = 0;
    uint8_t serviceKind = 0;
    bool isInsufficient = false;
    bool isEstimatorDriven = false;
  };

  struct Event {
    kovi::Call::BandwidthEvent event;
    KoviResult<uint32_t> total;
    KoviResult<kovi::FecConfig> fecConfig;
    KoviResult<kovi::RtxConfig> rtxConfig;
    uint32_t timeMs = 0;
    uint32_t rttMs = 0;
  };

  FakeMediaService() = default;
  explicit FakeMediaService(const Demand& initialDemand) : demand(initialDemand) {}

  uint32_t id = 0;  ///< For RegisterService to write.
  Demand demand;
  std::optional<AdaptiveAudioBandwidthConfig> audioConfig;  ///< Replaces the controller's.

  // A notice runs this hook first and then onNotice.
  std::function<void()> onCall;    ///< Runs in every call of the contact or the listener.
  std::function<void()> onNotice;  ///< Runs in every call of the listener.

  uint32_t callCount = 0;
  // Counts allocations and events together, so a nonzero value alone does not say which of
  // lastAllocation and lastEvent is filled.
  uint32_t noticeCount = 0;
  Question lastQuestion;
  Allocation lastAllocation;
  Event lastEvent;
  uint32_t offeredShare = 0;
  bool isBoosted = false;
  bool isEnough = false;

  uint32_t GetRequiredBandwidth(bool isLowestPriority, float lossRatio, bool isNotAudio) override {
    lastQuestion = {isLowestPriority, lossRatio, isNotAudio};
    return Answer(demand.required);
  }
  uint32_t GetMinBandwidth() override { return Answer(demand.min); }
  uint32_t GetMinMediaBandwidth() override { return Answer(demand.minMedia); }
  uint32_t GetSubscribedBandwidth() override { return Answer(demand.subscribed); }
  bool WantsBandwidthBoost() override { return Answer(demand.wantsBoost); }
  uint32_t GetBoostBandwidth() override { return Answer(demand.boost); }
  uint32_t GetMediaRtpBandwidth() override { return Answer(demand.mediaRtp); }

  void GetAdaptiveAudioBandwidthToggle(AdaptiveAudioBandwidthConfig* config) override {
    // Without a replacement the caller's configuration is left untouched.
    if (audioConfig) *config = *audioConfig;
    NoteCall();
  }
  void SetBandwidthBoost(bool boosted) override {
    isBoosted = boosted;
    NoteCall();
  }
  void SetBandwidthEnough(bool enough) override {
    isEnough = enough;
    NoteCall();
  }
  uint32_t ApplyBandwidthShare(uint32_t proposedShare) override {
    offeredShare = proposedShare;
    return Answer(demand.takesShare ? proposedShare : 0);
  }

  void OnBandwidthAllocated(BandwidthState reason, const NetworkMonitorReport* report,
                            uint32_t allocated, uint32_t total, uint8_t serviceKind,
                            bool isInsufficient, bool isEstimatorDriven) override {
    // Copies the report, so the test can read it after the caller's own is gone. The pointer must
    // not be null.
    lastAllocation = {reason,      *report,        allocated,        total,
                      serviceKind, isInsufficient, isEstimatorDriven};
    NoteNotice();
  }
  void OnBandwidthEvent(const kovi::Call::BandwidthEvent& event, KoviResult<uint32_t> total,
                        KoviResult<kovi::FecConfig> fecConfig,
                        KoviResult<kovi::RtxConfig> rtxConfig, uint32_t timeMs,
                        uint32_t rttMs) override {
    lastEvent = {event, total, fecConfig, rtxConfig, timeMs, rttMs};
    NoteNotice();
  }

 private:
  template <typename Value>
  Value Answer(Value value) {
    NoteCall();
    return value;
  }

  void NoteCall() {
    ++callCount;
    if (onCall) onCall();
  }

  // Goes through NoteCall, so a notice raises both counters.
  void NoteNotice() {
    ++noticeCount;
    NoteCall();
    if (onNotice) onNotice();
  }
};

}  // namespace lumo::test
