#pragma once

#include <algorithm>
#include <cstdint>

#include <kovi/call.h>

#include "kovi/call/controls.h"

namespace kovi {

/// What every kind of call knows of a session: its policy, its limits and its share. Bandwidths are
/// in bits per second, and failures are thrown with Fail.
class SessionData {
 public:
  explicit SessionData(const Call::SessionPolicy& policy);
  SessionData(const SessionData&) = delete;
  SessionData& operator=(const SessionData&) = delete;
  virtual ~SessionData() = default;

  /// The least and the most that the session can use now, with its FEC and retransmission.
  virtual uint32_t GetMinBandwidth() const = 0;
  virtual uint32_t GetMaxBandwidth() const = 0;

  /// What it really sends, as far as that is known.
  virtual uint32_t GetRequiredBandwidth() const { return 0; }

  /// A subclass serves its own controls first, and leaves the rest to these.
  virtual void SetControl(const ControlSetterBase& setter, uint32_t nowMs);
  virtual void GetControl(ControlGetterBase& getter);

  /// Splits the allocated bandwidth.
  virtual Call::BandwidthEvent GetBandwidthEvent() = 0;

  /// Each does nothing when the session is in that state already.
  void Start();
  void Stop();
  bool IsStarted() const { return m_started; }

  /// The most that the session could use with all the protection that its policy allows.
  uint32_t GetPolicyMaxSessionBandwidth() const;

  uint32_t GetMinSessionBandwidth() const;
  bool HasNominalBandwidth() const { return m_nominalMediaBps != 0; }
  int32_t GetPriority() const { return static_cast<int32_t>(m_policy.priority); }
  float GetFairWeight() const { return m_fairWeight; }

  void MarkForOversubscription(bool mark) { m_markedForOversubscription = mark; }
  bool IsMarkedForOversubscription() const { return m_markedForOversubscription; }

  void SetAllocatedBandwidth(uint32_t allocatedBps, bool withOversubscription) {
    m_allocatedBps = allocatedBps;
    m_allocatedWithOversubscription = withOversubscription;
  }

 protected:
  /// They run once the state has changed.
  virtual void OnStart() {}
  virtual void OnStop() {}

  FecType GetFecType() const { return m_policy.fecPolicy.type; }
  uint32_t ClampMedia(uint32_t bps) const { return std::clamp(bps, m_minMediaBps, m_maxMediaBps); }

  // These refuse what does not fit the policy and the other limits.
  void CheckedSetMaxMediaBandwidth(Set<Call::CtrlMaxMediaBandwidth> bandwidth);
  void CheckedSetMinMediaBandwidth(Set<Call::CtrlMinMediaBandwidth> bandwidth);
  void CheckedSetMediaBandwidthLimits(Set<Call::CtrlMediaBandwidthLimits> limits);
  void CheckedSetNominalMediaBandwidth(Set<Call::CtrlNominalMediaBandwidth> bandwidth);
  void CheckedSetFairBandwidthWeight(Set<SessionCtrlFairBandwidthWeight> weight);

  Call::SessionPolicy m_policy;
  uint32_t m_minMediaBps;  ///< Never above the maximum.
  uint32_t m_maxMediaBps;
  uint32_t m_nominalMediaBps = 0;
  float m_reserveRatio = 0;
  uint32_t m_allocatedBps = 0;
  bool m_allocatedWithOversubscription = false;

 private:
  void MinSessionBandwidthSetter(Set<SessionCtrlMinSessionBandwidth> bandwidth);

  void MaxMediaBandwidthGetter(Get<Call::CtrlMaxMediaBandwidth> bandwidth) const;
  void MinMediaBandwidthGetter(Get<Call::CtrlMinMediaBandwidth> bandwidth) const;
  void MediaBandwidthLimitsGetter(Get<Call::CtrlMediaBandwidthLimits> limits) const;
  void NominalMediaBandwidthGetter(Get<Call::CtrlNominalMediaBandwidth> bandwidth) const;
  void MinSessionBandwidthGetter(Get<SessionCtrlMinSessionBandwidth> bandwidth) const;
  void FairBandwidthWeightGetter(Get<SessionCtrlFairBandwidthWeight> weight) const;

  uint32_t m_minSessionBps = 0;
  float m_fairWeight = 0;
  bool m_started = false;
  bool m_markedForOversubscription = false;
};

}  // namespace kovi
