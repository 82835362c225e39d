/*
 * Keeps the sessions in a fixed table, where the index is the session's id, and runs their life
 * cycle. An operation that changes a session looks it up, which throws for a bad id, applies the
 * change and ends with ReallocateAndNotify. That step refreshes the shares and then runs the
 * user's callback, which may call back into this object, so no session reference may be used after
 * it. The clock at the end turns report times into microseconds that do not wrap.
 */
#include "kovi/call/call_impl.h"

#include <algorithm>
#include <utility>

#include "foundations/arithmetic.h"
#include "kovi/call/call_error.h"

namespace kovi {
namespace {

using Microseconds = std::chrono::microseconds;

/// A report that is further ahead than this, or behind, restarts the call's clock.
constexpr Call::ReportTime kLongestReportGap = std::chrono::seconds(15);

Call::ReportTime ToReportTime(int64_t timeUs) {
  return std::chrono::duration_cast<Call::ReportTime>(Microseconds(timeUs));
}

}  // namespace

void Call::Impl::NotifySendBlock(Session /*id*/) { Fail(CallError::Unsupported); }

void Call::Impl::SetMaxAdjustInterval(float /*intervalMs*/) { Fail(CallError::Unsupported); }

void Call::Impl::SetControl(const ControlSetterBase& setter) {
  Require(Dispatch<&Impl::MinCallBandwidthSetter>(*this, setter), CallError::Unsupported);
}

void Call::Impl::GetControl(ControlGetterBase& getter) {
  Require(Dispatch<&Impl::MinCallBandwidthGetter>(*this, getter), CallError::Unsupported);
}

void Call::Impl::MinCallBandwidthSetter(Set<CallCtrlMinCallBandwidth> bandwidth) {
  SetMinCallBandwidth(*bandwidth);
}

void Call::Impl::MinCallBandwidthGetter(Get<CallCtrlMinCallBandwidth> bandwidth) const {
  *bandwidth = GetMinCallBandwidth();
}

void Call::Impl::SetMinCallBandwidth(uint32_t bps) {
  // std::exchange returns the old value, so the hook runs only on a real change and already sees
  // the new limit.
  if (std::exchange(m_minCallBps, bps) != bps) OnMinBandwidthChanged();
}

void Call::Impl::SetMaxBandwidth(uint32_t bps) {
  const uint32_t maxBps = bps != 0 ? bps : kDefaultMaxCallBandwidth;
  if (std::exchange(m_maxCallBps, maxBps) != maxBps) OnMaxBandwidthChanged();
}

Call::Session Call::Impl::CreateSession(const SessionPolicy& policy) {
  // The first free slot is taken, so the id of a destroyed session can be given out again.
  const auto slot = std::find(m_sessions.begin(), m_sessions.end(), nullptr);
  Require(slot != m_sessions.end(), CallError::TooManySessions);
  *slot = CreateSessionData(policy);
  return static_cast<Session>(slot - m_sessions.begin());
}

void Call::Impl::DestroySession(Session id) {
  GetSession(id).Stop();
  // The slot is emptied before the shares are renewed, so the session no longer counts in them.
  m_sessions[id].reset();
  ReallocateAndNotify();
}

void Call::Impl::StartSession(Session id) {
  GetSession(id).Start();
  ReallocateAndNotify();
}

void Call::Impl::StopSession(Session id) {
  GetSession(id).Stop();
  ReallocateAndNotify();
}

SessionState Call::Impl::GetSessionState(Session id) const {
  // The range check must come first, since it guards the index.
  if (id >= kMaxSessions || m_sessions[id] == nullptr) return SessionState::None;
  return m_sessions[id]->IsStarted() ? SessionState::Started : SessionState::Stopped;
}

SessionData& Call::Impl::GetSession(Session id, SessionState leastState) const {
  // The comparison needs SessionState to be ordered None, Stopped, Started.
  Require(GetSessionState(id) >= leastState, CallError::InvalidSession);
  return *m_sessions[id];
}

void Call::Impl::SetSessionControl(Session id, const ControlSetterBase& setter, uint32_t nowMs) {
  GetSession(id).SetControl(setter, nowMs);
  ReallocateAndNotify();
}

void Call::Impl::GetSessionControl(Session id, ControlGetterBase& getter) {
  GetSession(id).GetControl(getter);
}

void Call::Impl::RegisterBandwidthCallback(BandwidthCallback callback) {
  m_callback = callback ? std::make_shared<BandwidthCallback>(std::move(callback)) : nullptr;
}

void Call::Impl::ReallocateAndNotify() {
  Reallocate();
  // All events are gathered before the first callback, which may stop or destroy sessions.
  SessionList<std::pair<Session, BandwidthEvent>> events;
  for (Session id = 0; id < kMaxSessions; ++id) {
    if (GetSessionState(id) != SessionState::Started) continue;
    events.push_back({id, m_sessions[id]->GetBandwidthEvent()});
  }

  const uint64_t notification = ++m_notificationCount;
  const ReportTime time = ToReportTime(m_lastReportTimeUs);
  std::shared_ptr<const BandwidthCallback> running;
  for (const auto& [id, event] : events) {
    running = m_callback;
    // A callback that changes a session starts a nested round with a higher count. If the callback
    // for session 0 stops session 2, the nested round reports the new shares, and this one ends
    // rather than deliver its outdated events for 1 and 2.
    if (running == nullptr || m_notificationCount != notification) break;
    (*running)(id, event, time);
  }
}

int64_t Call::Impl::UnwrapReportTime(uint32_t time) {
  // The difference wraps as the report time does: from 4,294,967,290 to 4 the gap is 10. A report
  // that is one unit behind gives a huge gap and so restarts the clock.
  const ReportTime gap = ReportTime(time) - ToReportTime(m_lastReportTimeUs);
  if (gap <= kLongestReportGap) {
    m_lastReportTimeUs += Microseconds(gap).count();
  } else {
    m_lastReportTimeUs = Microseconds(ReportTime(time)).count();
  }
  return m_lastReportTimeUs;
}

int64_t Call::Impl::ToCallTime(uint32_t time) const {
  // Without a report there is no reference point, so the time is taken as it is.
  if (m_lastReportTimeUs == 0) return Microseconds(ReportTime(time)).count();
  // The difference is signed, so a time shortly before the last report lands before it on the
  // clock.
  const int64_t ahead = lumo::WrappingDiff(time, ToReportTime(m_lastReportTimeUs).count());
  return m_lastReportTimeUs + ahead * Microseconds(ReportTime(1)).count();
}

}  // namespace kovi
