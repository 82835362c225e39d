// How a call divides a bandwidth among its started sessions.

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/call/call_impl.h"
#include "kovi/call/distribution.h"

namespace kovi {
namespace {

using lumo::SaturateCast;
using lumo::SaturatingSub;

// Deriving from Claim lets the distribution functions work on plain claims while the session stays
// reachable through Full. That cast holds only as long as nothing else is put in the list.
struct SessionClaim : Claim {
  SessionData* session;
  bool oversubscribed;
};

/// Every claim in a list is a SessionClaim.
SessionClaim& Full(Claim* claim) { return *static_cast<SessionClaim*>(claim); }

/// Serves the marked sessions from a budget that they do not have to share, and takes them out of
/// the list. Answers what is left.
uint32_t Oversubscribe(Claims& claims, uint32_t budget) {
  // Extract also removes the marked claims from the caller's list, so the later passes do not
  // serve them again.
  const Claims marked = claims.Extract(
      [](Claim* claim) { return Full(claim).session->IsMarkedForOversubscription(); });
  for (Claim* claim : marked) Full(claim).oversubscribed = true;
  // Marked sessions may together take more than the budget. The subtraction then stops at 0
  // instead of wrapping: a budget of 100 with 150 handed out leaves 0.
  return SaturatingSub(budget, DistributeToMaximum(marked, budget));
}

/// What no session can use now becomes room for the protection that their policies allow.
void DistributeSpare(const Claims& claims, uint32_t spare) {
  if (spare == 0) return;
  // The earlier passes stopped at the sessions' own maxima, so these must be raised before there
  // is headroom to share.
  for (Claim* claim : claims) claim->maximum = Full(claim).session->GetPolicyMaxSessionBandwidth();
  DistributeByHeadroom(claims, spare);
}

}  // namespace

uint32_t Call::Impl::ClampToCall(uint64_t bps) const {
  // The minimum is applied first so that the maximum wins: with a minimum of 500 and a maximum of
  // 300 the result is 300. std::clamp would be undefined for such a range.
  return std::min(std::max(SaturateCast<uint32_t>(bps), m_minCallBps), m_maxCallBps);
}

uint32_t Call::Impl::GetTotalMinBandwidth() const {
  return ClampToCall(GetStartedSessions().Sum(&SessionData::GetMinBandwidth));
}

uint32_t Call::Impl::GetTotalMaxBandwidth() const {
  return ClampToCall(GetStartedSessions().Sum(&SessionData::GetMaxBandwidth));
}

uint32_t Call::Impl::GetTotalPolicyMaxBandwidth() const {
  return ClampToCall(GetStartedSessions().Sum(&SessionData::GetPolicyMaxSessionBandwidth));
}

void Call::Impl::DistributeBandwidth(uint32_t totalBps, uint32_t thresholdBps) {
  if (m_oversubscription && thresholdBps == 0) thresholdBps = GetTotalMaxBandwidth();
  // With oversubscription off the threshold is 0, and as no unsigned remainder is below 0,
  // Oversubscribe is not reached.
  AllocateBandwidth(ClampToCall(totalBps), m_oversubscription ? thresholdBps : 0);
}

void Call::Impl::AllocateBandwidth(uint32_t totalBps, uint32_t thresholdBps) {
  SessionList<SessionData*> sessions = GetStartedSessions();
  // Sessions with a nominal bandwidth leave the list here and make no claim below.
  const uint32_t budget =
      ServeNominalSessions(sessions.Extract(&SessionData::HasNominalBandwidth), totalBps);

  SessionList<SessionClaim> results;
  Claims claims;
  for (SessionData* session : sessions) {
    const Claim claim{session->GetMinBandwidth(), session->GetMaxBandwidth(),
                      session->GetPriority(), session->GetFairWeight()};
    claims.push_back(&results.push_back({claim, session, false}));
  }

  // Each amount starts at the session's minimum. If the minima exceed the budget they are still
  // granted in full: 300 and 400 stay so with a budget of 500.
  if (const uint64_t minima = claims.Sum(&Claim::amount); minima <= budget) {
    uint32_t left = budget - static_cast<uint32_t>(minima);
    if (left < thresholdBps) left = Oversubscribe(claims, left);
    // What the priorities leave over is worked out before DistributeSpare raises the maxima.
    DistributeSpare(claims, left - DistributeByPriority(claims, left));
  }

  for (const SessionClaim& result : results) {
    result.session->SetAllocatedBandwidth(result.amount, result.oversubscribed);
  }
}

uint32_t Call::Impl::ServeNominalSessions(const SessionList<SessionData*>& sessions,
                                          uint32_t totalBps) const {
  uint32_t grantedBps = 0;
  for (SessionData* session : sessions) {
    const uint32_t maxBps = session->GetMaxBandwidth();
    session->SetAllocatedBandwidth(maxBps, false);
    grantedBps = lumo::SaturatingAdd(grantedBps, maxBps);
  }
  const auto sentBps = SaturateCast<uint32_t>(sessions.Sum(&SessionData::GetRequiredBandwidth));
  // With a total of 1,000, a granted maximum of 400 and 100 really sent, 900 is available. A call
  // maximum of 1,200 leaves room for 800 beside the grant, so the others get 800.
  const uint32_t availableBps = SaturatingSub(totalBps, std::min(grantedBps, sentBps));
  return std::min(availableBps, SaturatingSub(m_maxCallBps, grantedBps));
}

}  // namespace kovi
