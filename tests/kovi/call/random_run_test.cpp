// Whatever is done to a call, in whatever order, its events stay within their sessions' limits.

#include <cmath>
#include <initializer_list>
#include <map>
#include <random>

#include "call_rig.h"

namespace kovi::test {
namespace {

/// Rates pass through floats.
constexpr double kRounding = 1.000001;

// Drives one call with random steps and checks each reported event inside the bandwidth callback,
// against the policy that was given when its session was created. The choices come from a
// generator seeded per run, so a failure can be replayed from its type and seed.
class RandomRun {
 public:
  /// `seen` collects the switches that any event has had on.
  RandomRun(CallType type, uint32_t seed, Event& seen)
      : m_rig(type), m_random(seed), m_seen(seen), m_legacy(type != CallType::Novel) {
    // Some runs start at 1 s, the others 20 s before the clock, counted in tenths of a ms, would
    // pass 32 bits. Reports move the time on by about 100 ms on average, so the latter runs cross
    // that point early.
    m_nowMs = Pick({1000U, UINT32_MAX / lumo::kTenthsPerMs - 20'000});
    m_rig.call.RegisterBandwidthCallback([this](Session id, const Event& event, Call::ReportTime) {
      Check(id, event);
      // One event in 50 takes a further step from inside the callback, to exercise re-entry into
      // the call. It must follow the check, because the step may stop the session or change the
      // limits that the event was made under.
      if (OneIn(50)) Step();
    });
  }

  void Step() {
    // Mostly ids 0 to 3, so that steps pile up on the same few sessions; one time in 20 the range
    // is 0 to 17. Nothing ensures that a session with the id exists or is started.
    const auto id = static_cast<Session>(Below(OneIn(20) ? 18 : 4));
    // One draw decides the step: 70% reports, 18% session controls, 5% call settings, and the last
    // 7% create, start, stop or destroy sessions.
    const uint32_t dice = Below(100);
    if (dice < 70) {
      Report(id);
    } else if (dice < 88) {
      SetSessionControl(id);
    } else if (dice < 93) {
      ConfigureCall();
    } else if (dice < 95) {
      AddSession();
    } else if (dice < 97) {
      m_rig.call.StartSession(id);
    } else if (dice < 98) {
      m_rig.call.StopSession(id);
    } else {
      m_rig.call.DestroySession(id);
    }
  }

 private:
  void AddSession() {
    const Call::SessionPolicy policy = RandomPolicy();
    const Session id = m_rig.call.CreateSession(policy);
    // Must be stored before the session is started, since an event may then arrive and `Check`
    // looks the policy up. A reused id gets its new policy here.
    m_policies[id] = policy;
    m_rig.call.StartSession(id);
  }

  // A failed ASSERT only leaves this function; the run goes on until the test's loop asks for
  // failures after the step.
  void Check(Session id, const Event& event) {
    ASSERT_EQ(m_rig.call.GetSessionState(id), SessionState::Started);
    // Read back from the call, because the controls may have changed the limits since the session
    // was created.
    const MediaBandwidthLimits limits = m_rig.Get<Call::CtrlMediaBandwidthLimits>(id);
    ASSERT_GE(event.media_bandwidth, limits.min);
    ASSERT_LE(event.media_bandwidth, limits.max);
    // Added up in 64 bits, as three 32-bit rates can pass UINT32_MAX; the event must then hold the
    // saturated sum, not a wrapped one.
    const uint64_t sum =
        uint64_t{event.media_bandwidth} + event.fec_bandwidth + event.rtx_bandwidth;
    ASSERT_EQ(event.session_bandwidth, lumo::SaturateCast<uint32_t>(sum));
    // FEC is on exactly when it has bandwidth, whereas RTX may be on with none.
    ASSERT_EQ(event.fec_enable != 0, event.fec_bandwidth != 0);
    ASSERT_TRUE(event.rtx_enable != 0 || event.rtx_bandwidth == 0);
    const Call::SessionPolicy& policy = m_policies[id];
    // The types in the policy bind for the whole life of the session: no control may turn on a
    // protection that was created as None.
    if (policy.fecPolicy.type == FecType::None) {
      ASSERT_EQ(event.fec_bandwidth, 0U);
    }
    if (policy.rtxPolicy.mode == RtxMode::None) {
      ASSERT_FALSE(event.rtx_enable);
    }
    ASSERT_LE(static_cast<uint32_t>(event.bandwidth_state), 4U);
    // No share of the call passes what the session could use with all its protection.
    ASSERT_LE(event.allocated_bandwidth, policy.max_session_bandwidth * kRounding);
    if (!m_legacy) CheckNovelEvent(event);
    // The session's limit is only checked where the media is above its minimum. With a minimum of
    // 1,000,000, media of up to 1,000,001 counts as being at it, which leaves room for float
    // rounding.
    if (event.media_bandwidth > limits.min * kRounding) CheckSessionLimit(policy, event);
    m_seen.fec_enable |= event.fec_enable;
    m_seen.rtx_enable |= event.rtx_enable;
    m_seen.probing |= event.probing;
    if (m_legacy) CheckConfigs(id);
  }

  /// A novel call neither evaluates, nor retransmits, nor probes, and shares nothing.
  static void CheckNovelEvent(const Event& event) {
    ASSERT_EQ(event.bandwidth_state, BandwidthState::AtMaximum);
    ASSERT_FALSE(event.rtx_enable || event.probing || event.allocated_with_oversubscription);
    ASSERT_EQ(event.allocated_bandwidth, event.media_bandwidth);
  }

  /// Only a minimum with its FEC prevails over the limit. Hybrid protection is sized within it, but
  /// may come on top of the media.
  static void CheckSessionLimit(const Call::SessionPolicy& policy, const Event& event) {
    // With media of 600 and FEC of 300, a hybrid session compares 300 with its limit, any other
    // type 900. The subtraction cannot wrap, as the session's bandwidth was checked to be the sum.
    const uint32_t onTopBps = policy.fecPolicy.type == FecType::Hybrid ? event.media_bandwidth : 0;
    ASSERT_LE(event.session_bandwidth - onTopBps, policy.max_session_bandwidth * kRounding);
  }

  void CheckConfigs(Session id) {
    const FecConfig fec = m_rig.Get<Call::CtrlFecConfig>(id);
    // One check covers three values: an infinity or a NaN in any of them makes the sum infinite or
    // NaN, even where opposite infinities meet.
    ASSERT_TRUE(std::isfinite(fec.fecToRtpRatio + fec.networkLoss + fec.targetLoss));
    ASSERT_LE(fec.fecBudgetBps, fec.totalBudgetBps);
    ASSERT_GE(fec.max_K, 1U);
    const RtxConfig rtx = m_rig.Get<Call::CtrlRtxConfig>(id);
    ASSERT_TRUE(std::isfinite(rtx.maxResilienceDelaySec));
    ASSERT_LE(rtx.rtxBandwidth, rtx.bw);
  }

  // The generator's own numbers are the same everywhere; those of the distributions are not.
  uint32_t Any() { return static_cast<uint32_t>(m_random()); }
  // The limit must not be 0. The result stays below it, so `Below(20)` gives 0 to 19.
  uint32_t Below(uint32_t limit) { return Any() % limit; }
  uint8_t Byte() { return static_cast<uint8_t>(Any()); }
  bool OneIn(uint32_t count) { return Below(count) == 0; }

  template <typename T>
  T Pick(std::initializer_list<T> values) {
    // The whole list is evaluated before the choice, from left to right, so draws inside it are
    // used up even when their value is not picked.
    return values.begin()[Any() % values.size()];
  }

  // One rate in ten is an extreme or any 32-bit number; the others stay below 2,000,000.
  uint32_t Rate() { return OneIn(10) ? Pick({0U, 1U, Any(), UINT32_MAX}) : Below(2'000'000); }

  float Real() {
    // One value in five is an edge case: zero, negative, denormal, huge, infinite or NaN. The rest
    // run from 0 to 1.998 in steps of 0.002.
    if (OneIn(5)) return Pick<float>({0, -1, 1e-40f, 1e30f, INFINITY, -INFINITY, NAN});
    return static_cast<float>(Below(1000)) / 500;
  }

  Call::SessionPolicy RandomPolicy() {
    Call::SessionPolicy policy;
    policy.max_media_bandwidth = Rate();
    // Dividing by 1 to 20 keeps the minimum from passing the maximum at creation. The session's
    // maximum likewise starts from that of the media, with an addition that saturates.
    policy.min_media_bandwidth = OneIn(4) ? 0 : policy.max_media_bandwidth / (1 + Below(20));
    policy.max_session_bandwidth = lumo::SaturatingAdd(policy.max_media_bandwidth, Rate());
    policy.priority = Pick({0U, 1U, 2U, UINT32_MAX});
    policy.sessionType = Call::SessionType{Below(6)};
    policy.rtxPolicy = {RtxMode{Pick({0U, 0U, 1U, 1U, 2U, 3U, 4U})}, Real()};
    const auto count = [&] { return static_cast<uint8_t>(Below(20)); };
    policy.fecPolicy = Pick<FecPolicy>(
        {{},
         {.type = FecType::Static, .fixed = {count(), count(), OneIn(2)}},
         FecPolicy::Dynamic(Real()),
         {.type = FecType::Hybrid,
          .hybrid = {AllocationMode{Below(2)}, ResilienceAllocatorType{Below(4)}, Real()}},
         FecPolicy::Padding(),
         {.type = FecType::Alternating, .alternating = {Real(), Below(5000)}}});
    return policy;
  }

  void Report(Session id) {
    // Rarely, time leaps by 20 s or goes back by 300 ms: adding `0U - 300` wraps, so 1000 becomes
    // 700. Otherwise it moves by 0 to 199 ms.
    m_nowMs += OneIn(200) ? Pick({20'000U, 0U - 300}) : Below(200);
    // Loss and round-trip time change only about once in 150 reports, so that the call has time to
    // react to steady conditions.
    if (OneIn(150)) m_loss = Pick<uint8_t>({0, 0, 0, 5, 40, 250, 255});
    if (OneIn(150)) m_rttMs = Pick({0U, 20U, 50U, 400U, 3000U});

    if (OneIn(8)) {
      FecFeedback feedback;
      feedback.lossBeforeRec = m_loss;
      feedback.lossAfterRec = OneIn(2) ? 0 : Byte();
      feedback.maxBurst = Byte();
      m_rig.Report(id, m_nowMs, feedback);
    } else if (!m_legacy && ++m_reports < kReceiverReports) {
      ReceiverReportBlock block;
      block.fractionLost = OneIn(10) ? Byte() : m_loss;
      // Two reports in a row share a number: the second and third both say 100, the fourth and
      // fifth 200. Half of them thus bring no new packets.
      block.extendedHighestSequence = m_reports / 2 * 100;
      m_rig.Report(id, m_nowMs, block);
    } else {
      const uint32_t rttMs = OneIn(100) ? Any() : m_rttMs;
      RateAdaptationFeedback feedback = Feedback(Rate(), m_loss, rttMs);
      feedback.queuingDelay = static_cast<uint16_t>(OneIn(50) ? Any() : m_rttMs);
      m_rig.Report(id, m_nowMs, feedback);
    }
  }

  void SetSessionControl(Session id) {
    Rig& r = m_rig;
    // The list holds functions, so only the picked one runs and draws its values. They capture by
    // reference, which holds because the call is made in this same statement.
    Pick<std::function<void()>>({
        [&] { r.Set<Call::CtrlMaxMediaBandwidth>(id, Bandwidth(Rate())); },
        [&] { r.Set<Call::CtrlMinMediaBandwidth>(id, Bandwidth(Rate() / 2)); },
        [&] {
          // The two rates are drawn independently, so the minimum may exceed the maximum.
          r.Set<Call::CtrlMediaBandwidthLimits>(id, {Rate() / 4, Rate()});
        },
        [&] { r.Set<Call::CtrlNominalMediaBandwidth>(id, OneIn(2) ? 0 : Rate()); },
        [&] { r.Set<SessionCtrlMinSessionBandwidth>(id, Rate()); },
        [&] { r.Set<SessionCtrlFairBandwidthWeight>(id, Real()); },
        [&] { r.Set<Call::CtrlBandwidthOversubscription>(id, OneIn(2)); },
        [&] { r.Set<SessionCtrlBandwidthReserveRatio>(id, Real()); },
        [&] { r.Set<Call::CtrlRequiredBandwidth>(id, OneIn(2) ? 0 : Rate()); },
        [&] {
          r.Set<Call::CtrlSenderReport>(id, {Rate(), Rate(), Rate(), Byte(), Rate()}, m_nowMs);
        },
        [&] { r.Set<Call::CtrlEdgeSendRate>(id, Rate(), m_nowMs); },
        [&] {
          r.Set<Call::CtrlFECEncodeStats>(id, {Rate(), Byte(), 1, FecEncoderState(Below(5))});
        },
        [&] { r.Set<Call::CtrlDelayThreshold>(id, Real()); },
        [&] { r.Set<SessionCtrlLossRateMonitorConfig>(id, {lumo::LossDetectorMode{Below(2)}}); },
        [&] {
          r.Set<SessionCtrlBufferBloatMonitorParams>(id, {OneIn(2), Real()});
        },
        [&] { r.Set<Call::CtrlEnableFastDrain>(id, OneIn(2)); },
        [&] { r.Set<CallCtrlMaxFecToRtpRatio>(id, Real()); },
        [&] {
          r.Set<SessionCtrlFecDRedConfig>(id, {OneIn(2), Real(), Real(), Below(5)});
        },
        [&] { r.Set<Call::CtrlFecOptimisedMode>(id, OneIn(2)); },
        [&] { r.Set<Call::CtrlTargetLoss>(id, Real() / 100); },
        [&] { r.Set<Call::CtrlTargetLossInterval>(id, Real()); },
        [&] { r.Set<Call::CtrlEnableRtx>(id, !OneIn(3)); },
        [&] { r.Set<Call::CtrlNackInterval>(id, Real()); },
        [&] { r.Set<Call::CtrlMaxResilienceDelay>(id, Real()); },
        [&] { r.Set<Call::CtrlRtxDelayThreshold>(id, OneIn(2) ? 0 : Real()); },
        [&] { r.call.NotifySendBlock(id); },
    })();
  }

  // The same scheme as for a session, with settings that concern the whole call.
  void ConfigureCall() {
    Rig& r = m_rig;
    Pick<std::function<void()>>({
        [&] { r.call.SetCurrentBandwidth(Rate()); },
        [&] { r.call.SetMaxBandwidth(OneIn(2) ? 0 : Rate()); },
        [&] { r.call.SetMaxAdjustInterval(Real() * 500); },
        [&] { r.call.SetRateAdaptation(!OneIn(3)); },
        [&] { r.SetOnCall<CallCtrlMinCallBandwidth>(OneIn(2) ? 0 : Rate()); },
        [&] { r.SetOnCall<CallCtrlTotalSendRate>(Rate()); },
        [&] { r.SetOnCall<CallCtrlEnableBandwidthOversubscription>(!OneIn(3)); },
        [&] { r.SetOnCall<CallCtrlEnableProbeOnDowngrade>(OneIn(2)); },
        [&] {
          r.SetOnCall<CallCtrlEnableRobustRollback>({OneIn(2), 0, 0, OneIn(2), OneIn(2)});
        },
        [&] { r.SetOnCall<CallCtrlEnableImmediateDowngrade>(OneIn(2)); },
        [&] { r.SetOnCall<CtrlEnableFastProbing>(OneIn(2)); },
        [&] { r.SetOnCall<CtrlEnableDelayControlParams>({.mode = OneIn(2), .enabled = OneIn(2)}); },
        [&] { r.SetOnCall<Call::CallCtrlTriggerAdjustmentTime>(m_nowMs * lumo::kTenthsPerMs); },
    })();
  }

  /// A novel call hears this many before its first feedback ends their use.
  static constexpr uint32_t kReceiverReports = 500;

  Rig m_rig;
  // The policies as created. Entries outlive their sessions until the id is used again.
  std::map<Session, Call::SessionPolicy> m_policies;
  std::mt19937 m_random;
  Event& m_seen;
  bool m_legacy;
  uint32_t m_nowMs = 0;
  uint32_t m_reports = 0;
  uint8_t m_loss = 0;
  uint32_t m_rttMs = 50;
};

TEST(RandomRun, FindsNoEventOutsideItsSessionsLimits) {
  constexpr uint32_t kSeeds = 40;
  constexpr uint32_t kSteps = 2500;
  Event seen;
  for (uint32_t type = 0; type <= 4; ++type) {
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
      // Gives each of the 200 runs a seed of its own, from 0 to 199.
      RandomRun run(CallType{type}, type * kSeeds + seed, seen);
      for (uint32_t step = 0; step < kSteps; ++step) {
        run.Step();
        // Asked after each step, so that a run ends at its first failure and the message names the
        // step to replay.
        ASSERT_FALSE(HasFailure()) << "type " << type << ", seed " << seed << ", step " << step;
      }
    }
  }
  // Without this, the checks could pass because FEC, RTX or probing had never been on.
  EXPECT_TRUE(seen.fec_enable && seen.rtx_enable && seen.probing) << "the run is too tame";
}

}  // namespace
}  // namespace kovi::test
