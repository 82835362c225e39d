#pragma once

// An engine cannot make a kovi::Call: the session-based controller keeps one for it. What an engine
// needs of this header are the records nested in the class: FecPolicy, RtxPolicy, SessionType and
// BandwidthEvent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>

namespace kovi {

/// How a call finds its bandwidth.
enum class CallType : uint32_t {
  Novel = 0,         ///< From the reports alone; no retransmission, no probing, few controls.
  UdpShift = 1,      ///< With a bandwidth evaluator: on UDP, "shift-downgrade".
  TcpShift = 2,      ///< On TCP, "shift-downgrade".
  UdpDefer = 3,      ///< On UDP, "defer-downgrade".
  UdpLossBased = 4,  ///< On UDP, "loss-based".
};

enum class SessionState : uint32_t {
  None = 0,     ///< There is no such session.
  Stopped = 1,  ///< As it is created.
  Started = 2,  ///< It has a share of the bandwidth, and gets events.
};

/// Where the call's last evaluation took the bandwidth.
enum class BandwidthState : uint32_t {
  Hold = 0,
  Up = 1,
  Down = 2,
  AtMaximum = 3,     ///< Also before the first evaluation, and always in a novel call.
  HighestLevel = 4,  ///< Down, by the largest step that a downgrade may take.
};

/// How a session uses forward error correction.
enum class FecType : uint32_t {
  None = 0,
  Static = 1,       ///< Blocks of a fixed shape.
  Dynamic = 2,      ///< As much as the loss calls for.
  Hybrid = 3,       ///< Sized together with retransmission, which it needs.
  Padding = 4,      ///< Only to fill the bandwidth while probing. It excludes retransmission.
  Alternating = 5,  ///< FEC or retransmission, whichever leaves less loss. Not in a novel call.
};

struct Bandwidth;
class ControlGetterBase;
class ControlSetterBase;
struct RtcpReport;

/// The rate adaptation of one conference call. It divides its bandwidth among up to sixteen
/// sessions, and each share into media, FEC and retransmission. Bandwidths are in bits per second,
/// and times in units of 0.1 ms.
///
/// An operation clears its error code, if it is given one, and leaves a CallError there when it
/// fails. A call of an unknown type fails in everything. It takes no lock: callers serialise.
class Call {
 public:
  using Session = uint16_t;
  static constexpr Session kInvalidSession = 0xFFFF;

  enum class SessionType : uint32_t {
    Unknown = 0,
    AudioMain = 1,
    AudioSlides = 2,
    VideoMain = 3,
    VideoSlides = 4,
    GameState = 5,
  };

  /// A FEC type and its parameters. A `maxFecToRtpRatio` limits the FEC rate over the media rate,
  /// and must not be negative.
  struct FecPolicy {
    struct StaticParams {
      uint8_t K;        ///< Source packets in a block; at least 1.
      uint8_t R;        ///< Repair packets; at least 1, and with K at most 64.
      uint8_t dynamic;  ///< 1 to send FEC only while there is loss.
    };
    struct DynamicParams {
      float maxFecToRtpRatio;
    };
    struct HybridParams {
      AllocationMode allocationMode;
      ResilienceAllocatorType allocatorType;
      float maxFecToRtpRatio;
    };
    struct AlternatingParams {
      float maxFecToRtpRatio;
      uint32_t holdMs;  ///< How long the other means must be the better before it takes over.
    };

    FecType type = FecType::None;

    /// Only the member that belongs to the type is read.
    union {
      uint32_t words[3] = {};
      StaticParams fixed;
      DynamicParams dynamic;
      HybridParams hybrid;
      AlternatingParams alternating;
    };

    static FecPolicy Static(uint8_t K, uint8_t R, bool onlyUnderLoss = false) {
      return {.type = FecType::Static, .fixed = {K, R, onlyUnderLoss}};
    }
    static FecPolicy Dynamic(float maxFecToRtpRatio) {
      return {.type = FecType::Dynamic, .dynamic = {maxFecToRtpRatio}};
    }
    static FecPolicy Hybrid(AllocationMode mode, ResilienceAllocatorType allocator,
                            float maxFecToRtpRatio) {
      return {.type = FecType::Hybrid, .hybrid = {mode, allocator, maxFecToRtpRatio}};
    }
    static FecPolicy Padding() { return {.type = FecType::Padding, .words = {}}; }
    static FecPolicy Alternating(float maxFecToRtpRatio, uint32_t holdMs) {
      return {.type = FecType::Alternating, .alternating = {maxFecToRtpRatio, holdMs}};
    }
  };

  /// RtxMode::ProbingPadding excludes FEC.
  struct RtxPolicy {
    RtxMode mode = RtxMode::None;
    float maxRtxRatio = 1;  ///< Limits the retransmission rate over the media rate.
  };

  struct SessionPolicy {
    uint32_t min_media_bandwidth = 0;
    uint32_t max_media_bandwidth = 0;    ///< Above 0, and at least the minimum.
    uint32_t max_session_bandwidth = 0;  ///< With FEC and retransmission.
    uint32_t priority = 0;               ///< Compared as signed; the higher is served first.
    FecPolicy fecPolicy;
    RtxPolicy rtxPolicy;
    std::string name;
    SessionType sessionType = SessionType::Unknown;
  };

  /// What a session may send, in bits per second.
  struct BandwidthEvent {
    uint32_t media_bandwidth = 0;  ///< Always within the session's current media limits.
    uint8_t fec_enable = 0;
    uint32_t session_bandwidth = 0;  ///< Media, FEC and retransmission together.
    uint8_t probing = 0;             ///< 1 when the share above the media is to be padded full.
    uint8_t rtx_enable = 0;
    uint32_t fec_bandwidth = 0;
    uint32_t rtx_bandwidth = 0;
    BandwidthState bandwidth_state = BandwidthState::AtMaximum;
    uint8_t dRed_recommended = 0;      ///< 1 while the link keeps losing heavily.
    uint32_t allocated_bandwidth = 0;  ///< The share of the call that all this was made from.
    uint8_t allocated_with_oversubscription = 0;  ///< 1 when that may overlap another's share.

    bool operator==(const BandwidthEvent&) const = default;
  };

  using ReportTime = std::chrono::duration<uint32_t, std::ratio<1, 10'000>>;

  /// Hears the event of every started session, in ascending order, with the time of the last
  /// report. It runs inside each report, session control, start, stop and destruction. It may do
  /// anything to the call but destroy it; when that leads to newer events, the older ones that are
  /// still waiting are dropped.
  using BandwidthCallback = std::function<void(Session, const BandwidthEvent&, ReportTime)>;

  // The controls that are named inside the class.
  struct CallCtrlTriggerAdjustmentTime;
  struct CtrlBandwidthOversubscription;
  struct CtrlDelayThreshold;
  struct CtrlEdgeSendRate;
  struct CtrlEnableFastDrain;
  struct CtrlEnableRtx;
  struct CtrlFecConfig;
  struct CtrlFECEncodeStats;
  struct CtrlFecOptimisedMode;
  struct CtrlMaxMediaBandwidth;
  struct CtrlMaxResilienceDelay;
  struct CtrlMediaBandwidthLimits;
  struct CtrlMinMediaBandwidth;
  struct CtrlNackInterval;
  struct CtrlNominalMediaBandwidth;
  struct CtrlRequiredBandwidth;
  struct CtrlRtxConfig;
  struct CtrlRtxDelayThreshold;
  struct CtrlSenderReport;
  struct CtrlTargetLoss;
  struct CtrlTargetLossInterval;

  class Impl;

  Call(CallType type, const std::string& logPrefix);
  Call(Call&&) noexcept;
  Call& operator=(Call&&) noexcept;
  ~Call();

  void SetControl(const ControlSetterBase& setter, std::error_code* error = nullptr);
  void GetControl(ControlGetterBase& getter, std::error_code* error = nullptr);

  /// The session is stopped. kInvalidSession when it cannot be made.
  Session CreateSession(const SessionPolicy& policy, std::error_code* error = nullptr);
  void DestroySession(Session session, std::error_code* error = nullptr);
  void StartSession(Session session, std::error_code* error = nullptr);
  void StopSession(Session session, std::error_code* error = nullptr);
  SessionState GetSessionState(Session session, std::error_code* error = nullptr) const;

  /// Controls work on a stopped session too. Only the sender report and the edge send rate read
  /// the time.
  void SetSessionControl(Session session, const ControlSetterBase& setter,
                         std::error_code* error = nullptr, uint32_t time = 0);
  void GetSessionControl(Session session, ControlGetterBase& getter,
                         std::error_code* error = nullptr);

  /// For a started session. A null report counts as one of an unknown kind.
  void IncomingRtcpReport(Session session, uint32_t time, const RtcpReport* report,
                          std::error_code* error = nullptr);

  /// The transport could not send for this started session.
  void NotifySendBlock(Session session, std::error_code* error = nullptr);

  /// Within the call's range.
  Bandwidth GetCurrentBandwidth(std::error_code* error = nullptr) const;
  void SetCurrentBandwidth(uint32_t bandwidth, std::error_code* error = nullptr);

  /// 0 restores the default of 8 Mbit/s.
  void SetMaxBandwidth(uint32_t bandwidth, std::error_code* error = nullptr);

  /// Another estimator's opinion, which is only traced.
  void SetBandwidthEstimate(uint32_t estimate);

  void SetPeriodicLogInterval(float intervalSec, std::error_code* error = nullptr);

  /// How long an evaluation waits for sessions that have not reported.
  void SetMaxAdjustInterval(float intervalMs, std::error_code* error = nullptr);

  /// While off, reports size FEC and retransmission but leave the bandwidth alone.
  void SetRateAdaptation(bool enable, std::error_code* error = nullptr);

  /// Replaces any earlier callback. Its id is always 0.
  uint32_t RegisterBandwidthCallback(BandwidthCallback callback, std::error_code* error = nullptr);
  bool UnregisterBandwidthCallback(uint32_t id, std::error_code* error = nullptr);

 private:
  std::unique_ptr<Impl> m_impl;
};

static_assert(sizeof(Call::FecPolicy) == 16);
static_assert(sizeof(Call::RtxPolicy) == 8);
static_assert(sizeof(Call::BandwidthEvent) == 40);

}  // namespace kovi
