#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <kovi/call.h>

#include "foundations/module_defaults.h"
#include "kovi/call/controls.h"
#include "kovi/call/reports.h"
#include "kovi/call/session_data.h"
#include "kovi/call/session_list.h"

namespace kovi {

inline constexpr uint32_t kDefaultMaxCallBandwidth = lumo::kDefaultMaxCallBandwidthBps;

/// What every kind of call does: it keeps the sessions, divides a bandwidth among them and reports
/// their events. A subclass finds the bandwidth. Failures are thrown with Fail.
class Call::Impl {
 public:
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  virtual ~Impl() = default;

  virtual void SetCurrentBandwidth(uint32_t bps) { m_currentBps = bps; }
  virtual void SetBandwidthEstimate(uint32_t /*bps*/) {}
  virtual void IncomingRtcpReport(Session id, uint32_t time, const RtcpReport* report) = 0;

  /// Unsupported unless a subclass says otherwise.
  virtual void NotifySendBlock(Session id);
  virtual void SetMaxAdjustInterval(float intervalMs);

  /// A subclass serves its own controls first, and leaves the rest to these.
  virtual void SetControl(const ControlSetterBase& setter);
  virtual void GetControl(ControlGetterBase& getter);

  virtual void SetPeriodicLogInterval(float /*intervalSec*/) {}

  Session CreateSession(const SessionPolicy& policy);
  void DestroySession(Session id);
  void StartSession(Session id);
  void StopSession(Session id);
  SessionState GetSessionState(Session id) const;
  void SetSessionControl(Session id, const ControlSetterBase& setter, uint32_t nowMs);
  void GetSessionControl(Session id, ControlGetterBase& getter);

  uint32_t GetCurrentBandwidth() const { return ClampToCall(m_currentBps); }
  uint32_t GetMinCallBandwidth() const { return m_minCallBps; }
  void SetMinCallBandwidth(uint32_t bps);
  void SetMaxBandwidth(uint32_t bps);
  void SetRateAdaptation(bool enable) { m_rateAdaptation = enable; }

  /// An empty one removes the callback.
  void RegisterBandwidthCallback(BandwidthCallback callback);

 protected:
  virtual std::unique_ptr<kovi::SessionData> CreateSessionData(const SessionPolicy& policy) = 0;
  virtual void OnMaxBandwidthChanged() {}
  virtual void OnMinBandwidthChanged() {}

  /// Runs before the events are made, for a call that does not keep the shares up to date itself.
  virtual void Reallocate() {}

  /// `Data` is the class that CreateSessionData makes.
  template <typename Data>
  Data& GetStartedSession(Session id) const {
    return static_cast<Data&>(GetSession(id, SessionState::Started));
  }

  /// In ascending order.
  template <typename Data = kovi::SessionData>
  SessionList<Data*> GetStartedSessions() const {
    SessionList<Data*> started;
    for (const auto& session : m_sessions) {
      if (session && session->IsStarted()) started.push_back(static_cast<Data*>(session.get()));
    }
    return started;
  }

  /// The maximum prevails over a higher minimum.
  uint32_t ClampToCall(uint64_t bps) const;

  // Sums over the started sessions, held to the call's range.
  uint32_t GetTotalMinBandwidth() const;
  uint32_t GetTotalMaxBandwidth() const;
  uint32_t GetTotalPolicyMaxBandwidth() const;

  /// Gives each started session its share of the total. Marked sessions are oversubscribed while
  /// less than `thresholdBps` is left above the minima; 0 stands for the total maximum.
  void DistributeBandwidth(uint32_t totalBps, uint32_t thresholdBps);

  /// Afterwards any session may be gone, because the callback has run.
  void ReallocateAndNotify();

  /// Carries the call's clock, which does not wrap, forward to a report's time. Answers it in µs.
  int64_t UnwrapReportTime(uint32_t time);

  /// Where a time that is not a report's lies on that clock, in µs. The clock does not move.
  int64_t ToCallTime(uint32_t time) const;

  std::array<std::unique_ptr<kovi::SessionData>, kMaxSessions> m_sessions;
  int64_t m_lastReportTimeUs = 0;  ///< 0 until the first report.
  uint32_t m_maxCallBps = kDefaultMaxCallBandwidth;
  uint32_t m_currentBps = UINT32_MAX;  ///< Not held to the call's range.
  bool m_rateAdaptation = true;
  bool m_oversubscription = false;

 private:
  /// Fails unless the session has come at least as far as `leastState`.
  kovi::SessionData& GetSession(Session id, SessionState leastState = SessionState::Stopped) const;

  void AllocateBandwidth(uint32_t totalBps, uint32_t thresholdBps);

  /// Gives these sessions their maxima, and answers what that leaves of the total for the others.
  uint32_t ServeNominalSessions(const SessionList<kovi::SessionData*>& sessions,
                                uint32_t totalBps) const;

  void MinCallBandwidthSetter(Set<CallCtrlMinCallBandwidth> bandwidth);
  void MinCallBandwidthGetter(Get<CallCtrlMinCallBandwidth> bandwidth) const;

  /// Shared, so that a callback that replaces itself lives until it returns.
  std::shared_ptr<const BandwidthCallback> m_callback;
  uint64_t m_notificationCount = 0;
  uint32_t m_minCallBps = 0;
};

}  // namespace kovi
