#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <kovi/call.h>
#include <kovi/sender_report.h>

#include "foundations/rate_meter.h"
#include "service/service_wrapper.h"

namespace lumo {

/// A service of the session-based controller: its session, what it has sent, and what it has heard.
/// It has no monitor, because the call does the monitoring. Everything runs under the controller's
/// mutex, the send path too.
class CServiceWrapperFreshAPI final : public CServiceWrapper {
 public:
  using Session = kovi::Call::Session;

  CServiceWrapperFreshAPI(const ServiceRegistration& registration,
                          const bool& isControllerReleased);
  ~CServiceWrapperFreshAPI() override;

  void Initialize(bool isUdp, bool usePolicy, bool isNotAudio) override;

  // The controller reports to the call itself, and counts packets with FeedbackDataSentEx.
  int32_t FeedbackNetworkMetrics(uint32_t nowMs, NetworkMetric& metric,
                                 std::optional<MonitorResult>& result) override;
  void FeedbackDataSent(uint32_t /*nowMs*/, bool /*sendFailed*/, uint32_t /*bytes*/) override {}

  void NotifyBandwidthEvent(const kovi::Call::BandwidthEvent& event,
                            const KoviResult<uint32_t>& total,
                            const KoviResult<kovi::FecConfig>& fecConfig,
                            const KoviResult<kovi::RtxConfig>& rtxConfig, uint32_t timeMs,
                            uint32_t rttMs) override;
  INetworkMonitor* GetNetworkMonitor() override { return nullptr; }

  /// A packet that is both FEC and a retransmission counts as FEC.
  void FeedbackDataSentEx(uint32_t nowMs, uint32_t bytes, bool isFec, bool isRtx, bool sendFailed);
  kovi::SenderReport GetSentRates(uint32_t nowMs) const;

  /// The session is new, and has been given no demand yet.
  void SetSessionInfo(Session session, kovi::Call::SessionPolicy&& policy);

  /// Gives up the session's id, which may be another service's as soon as the session has ended.
  Session TakeSession() { return std::exchange(m_session, kovi::Call::kInvalidSession); }

  /// Any call into the engine may change it, so read it anew for each use.
  const Session& GetSession() const { return m_session; }
  bool HasSession() const { return m_session != kovi::Call::kInvalidSession; }

  const kovi::Call::SessionPolicy& GetSessionPolicy() const { return m_policy; }
  kovi::Call::SessionType GetSessionType() const { return m_policy.sessionType; }

  /// The media RTP bandwidth, once for each time that it has changed.
  std::optional<uint32_t> TakeNewDemand();

  void SetPaused(bool isPaused) { m_isPaused = isPaused; }
  bool IsPaused() const { return m_isPaused; }

  /// The one that NotifyBandwidthEvent was given last.
  const kovi::Call::BandwidthEvent& GetLastEvent() const { return m_lastEvent; }

 private:
  static constexpr float kSentWindowSec = 1;

  struct SentMeters {
    kovi::CRateMeter bytes{kSentWindowSec};
    kovi::CRateMeter packets{kSentWindowSec};
  };

  Session m_session = kovi::Call::kInvalidSession;
  kovi::Call::SessionPolicy m_policy;
  uint32_t m_pushedDemand = 0;
  bool m_isPaused = true;
  kovi::Call::BandwidthEvent m_lastEvent;

  SentMeters m_media;
  SentMeters m_fec;
  SentMeters m_rtx;
};

}  // namespace lumo
