/*
 * Drives the proxy in front of a real call object and checks three things: that a setting arrives
 * in the right control, what each method answers on failure, and which trace line it writes.
 * Settings are read back from the call itself where possible, so a proxy that only remembered them
 * would not pass. A second proxy over a null call covers the answers given without any call.
 * Expected trace texts are matched to the letter, odd spacing included.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gmock/gmock.h>

#include <zu/clock.h>

#include "freshapi/kovi_freshapi_proxy.h"
#include "kovi/call/controls.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using kovi::Call;
using testing::StartsWith;

// The tests lean on these numbers: 100,000 and 900,000 are the bounds that later media limits are
// checked against, and 0 as a limit brings them back.
Call::SessionPolicy Policy() {
  return {.min_media_bandwidth = 100'000,
          .max_media_bandwidth = 900'000,
          .max_session_bandwidth = 1'000'000,
          .priority = 1,
          .fecPolicy = Call::FecPolicy::Dynamic(0.5f),
          .rtxPolicy = {kovi::RtxMode::Repair, 1},
          .name = "video_main",
          .sessionType = Call::SessionType::VideoMain};
}

// Gives each test a fresh call with one session that is created but not started. The first session
// of a call gets id 0, the next one id 1, and the expected trace lines rely on that.
class KoviProxy : public testing::Test {
 protected:
  KoviProxy() { proxy.createSession(Policy(), session); }

  // The tag selects both the control and its payload type. The getter holds the address of the
  // local value, so GetControl fills that in before it is returned.
  template <typename Tag>
  typename Tag::Payload OfCall() {
    typename Tag::Payload value{};
    kovi::ControlGetter<Tag> getter(&value);
    call->GetControl(getter);
    return value;
  }

  // Works as OfCall does, but for a control that belongs to the fixture's session, so it follows
  // whatever id that member holds at the moment.
  template <typename Tag>
  typename Tag::Payload OfSession() {
    typename Tag::Payload value{};
    kovi::ControlGetter<Tag> getter(&value);
    call->GetSessionControl(session, getter);
    return value;
  }

  // Declared before the proxy because the proxy is built from it; members are destroyed in
  // reverse, so the proxy also goes first.
  const std::shared_ptr<Call> call = std::make_shared<Call>(kovi::CallType::UdpShift, "");
  CKoviFreshAPIProxy proxy{call};
  // Set to the invalid id before the constructor body runs, where createSession writes the real
  // one.
  Call::Session session = Call::kInvalidSession;
};

TEST_F(KoviProxy, EachSettingReachesItsOwnControl) {
  proxy.SetMaxBandwidth(500'000);
  // The maximum set just before caps this, so 500,000 is read back instead of 700,000.
  proxy.SetCurrentBandwidth(700'000);
  EXPECT_EQ(proxy.GetCurrentBandwidth(), 500'000U);
  proxy.SetDelayControlParam({.slope = 7});
  EXPECT_EQ(proxy.GetDelayControlParams().slope, 7);
  proxy.SetProbingControlParam({.lowBandwidthProbeLimit = 9});
  EXPECT_EQ(OfCall<kovi::CallCtrlEnableProbingControlParams>().lowBandwidthProbeLimit, 9U);
  proxy.EnableInherentLossDetect({1, 0});
  EXPECT_EQ(OfCall<kovi::CallCtrlInherentLossDetectParams>().enableBandwidthRollback, 0);
  proxy.SetFastProbing(true);
  EXPECT_TRUE(OfCall<kovi::CtrlEnableFastProbing>());
  proxy.SetAgreedUpspeeding(true);
  EXPECT_TRUE(OfCall<kovi::CallCtrlEnableAgreedUpspeeding>());

  proxy.SetOptimizedFecMode(session, true);
  EXPECT_TRUE(OfSession<Call::CtrlFecOptimisedMode>());
  proxy.SetFastDrain(session, true);
  EXPECT_TRUE(OfSession<Call::CtrlEnableFastDrain>());
  proxy.SetRtxDelayThreshold(session, 0);
  EXPECT_EQ(OfSession<Call::CtrlRtxDelayThreshold>(), 0);
  // The proxy takes milliseconds and the control holds seconds. 0.25 has an exact binary form, so
  // plain equality works.
  proxy.SetBandwidthDelayThreshold(session, 250);
  EXPECT_EQ(OfSession<Call::CtrlDelayThreshold>(), 0.25f);
  proxy.SetMaxResilienceDelay(session, 250);
  EXPECT_EQ(OfSession<Call::CtrlMaxResilienceDelay>(), 0.25f);
  proxy.StartSession(session);
  EXPECT_EQ(proxy.GetSessionState(session), kovi::SessionState::Started);
}

TEST_F(KoviProxy, AMediaLimitMovesTheOtherOutOfItsWay) {
  // Each step starts from the limits that the one before left, so the order matters. Raising the
  // minimum to 500,000 lifts a maximum of 300,000 with it, and lowering the maximum to 200,000
  // pulls the minimum down. A value outside the policy's own bounds, such as 99,999, is refused
  // and changes neither limit.
  const struct {
    bool isMinimum;
    uint32_t bandwidth;
    int32_t result;
    uint32_t min, max;
  } steps[] = {{false, 300'000, 0, 100'000, 300'000}, {true, 500'000, 0, 500'000, 500'000},
               {false, 200'000, 0, 200'000, 200'000}, {false, 99'999, -1, 200'000, 200'000},
               {true, 900'001, -1, 200'000, 200'000}, {false, 0, 0, 100'000, 900'000}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bandwidth);
    EXPECT_EQ(step.isMinimum ? proxy.SetMinMediaBandwidth(session, step.bandwidth)
                             : proxy.SetMaxMediaBandwidth(session, step.bandwidth),
              step.result);
    EXPECT_EQ(OfSession<Call::CtrlMediaBandwidthLimits>().min, step.min);
    EXPECT_EQ(OfSession<Call::CtrlMediaBandwidthLimits>().max, step.max);
  }
}

// A maximum of 200,000 lies under the minimum of 500,000, so the proxy has to lower the minimum
// first and set the maximum second. The first step raises a bandwidth event, and the callback uses
// that moment to replace the session.
TEST_F(KoviProxy, AMediaLimitSparesASessionThatTookTheIdBetweenItsTwoSteps) {
  proxy.StartSession(session);
  proxy.SetMinMediaBandwidth(session, 500'000);
  Call::Session watched = session;
  // Registered only after the set-up, so that starting the session and raising the minimum do not
  // trigger the swap early.
  proxy.RegisterBandwidthCallback([&](auto...) {
    // The exchange clears the variable before the destroy call runs, so an event raised meanwhile
    // cannot name the old session again.
    proxy.DestroySession(std::exchange(watched, Call::kInvalidSession));
    proxy.createSession(Policy(), session);
  });
  EXPECT_EQ(proxy.SetMaxMediaBandwidth(watched, 200'000), -1);
  // The variable now names the replacement, whose maximum must still be the one from its policy,
  // untouched by the second step.
  EXPECT_EQ(OfSession<Call::CtrlMaxMediaBandwidth>().val, 900'000U);
}

TEST_F(KoviProxy, TracesEachFailureInOneLine) {
  // The invalid id is turned away with a message of its own, while 5 is a plausible id that no
  // session has, so it gets as far as error 2.
  constexpr Call::Session kInvalid = Call::kInvalidSession;
  CKoviFreshAPIProxy without(nullptr);
  // The trigger time is traced as this value divided by 100 and cut to 32 bits: the first term
  // becomes exactly 2^32 and drops out, and 1,234,567 / 100 leaves 12345.
  set_mock_time((uint64_t{1} << 32) * 100 + 1'234'567);
  const struct {
    std::function<bool()> fails;
    const char* line;
  } cases[] = {
      {[&] { return proxy.StartSession(kInvalid) == -1; }, "StartSession invalid session id"},
      {[&] { return proxy.EnableRtx(kInvalid, true) == -1; }, "EnableRtx invalid session id "},
      {[&] { return proxy.StopSession(5) == -1; }, "StopSession error 2, m_koviCall not null"},
      {[&] { return proxy.SetNominalMediaBandwidth(session, 1) == -1; },
       "SetNominalMediaBandwidth 1, error 7, session id 0, m_koviCall not null"},
      {[&] { return proxy.SetMaxMediaBandwidth(session, 900'001) == -1; },
       "setMaxMediaBandwidth MaxMediaBandwidthSetter error 6, maxBandwidth.val 900001, "
       "session id 0, m_koviCall not null"},
      {[&] {
         // Six different numbers expose a mix-up of fields, since the line prints them in another
         // order than the structure holds them.
         return proxy.UpdateSenderReport(5, {1, 2, 3, 4, 5, 6}) == -1;
       },
       "UpdateSenderReport, senderReport.fecBitrate 2, senderReport.fecPacketRate 5, "
       "senderReport.mediaBitrate 1, senderReport.mediaPacketRate 4, senderReport.rtxBitrate 3, "
       "senderReport.rtxPacketRate 6, session id 5, error 2, m_koviCall not null"},
      {[&] { return !proxy.GetFecConfig(5).valid; },
       "GetFecConfig error 2, session id 5, m_koviCall not null"},
      {[&] { return without.SetMaxAdjustInterval(2500.7f) == -1; },
       "SetMaxAdjustInterval 2500, error 0, m_koviCall null"},
      {[&] { return without.SetTriggerAdjustmentTime() == -1; },
       "SetTriggerAdjustmentTime 12345, error 0, m_koviCall null"},
      {[&] { return without.GetSessionState(0) == kovi::SessionState::None; },
       "GetSessionState error 0, m_koviCall is null"},
      {[&] { return without.SetBandwidthEstimate(9) == -1; },
       "SetBandwidthEstimate 9, m_koviCall null"},
      {[&] { return proxy.SetMaxMediaBandwidth(5, 1) == -1; },
       "setMaxMediaBandwidth MinMediaBandwidthGetter error 2, session id 5, m_koviCall not null"},
      {[&] {
         // A failed creation must leave the caller's variable as it was, so it starts from a
         // recognisable number.
         Call::Session out = 7;
         return without.createSession(Policy(), out) == -1 && out == 7;
       },
       "createSession failed with session Type 3, session name video_main, session bandwidth "
       "priority 1, session bandwidth max_media_bandwidth 900000, session bandwidth "
       "min_media_bandwidth 100000, session bandwidth max_session_bandwidth 1000000, session fec "
       "type 2, session rtx mode 1, error 0, m_koviCall null"},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps earlier lines out of the count, and the mask lets only
    // errors through.
    const test::TraceCapture trace(ZU_TRACE_ERROR);
    EXPECT_TRUE(c.fails()) << c.line;
    // Stops the test here when there is no line, because the next check reads the first one.
    ASSERT_EQ(trace.Lines().size(), 1U) << c.line;
    EXPECT_THAT(trace.Lines()[0].text,
                StartsWith("CKoviFreshAPIProxy " + std::string(c.line) + " [this="));
  }
}

// The cases run in order on one session and build on each other: the second destroys what the
// first created, the nominal bandwidth of 250,000 fits between the limits set just before it, and
// stopping the session comes last.
TEST_F(KoviProxy, TracesSomeSuccessesAtTheirOwnLevels) {
  constexpr int32_t kInfo = ZU_TRACE_INFO;
  constexpr int32_t kDebug = ZU_TRACE_DEBUG;
  constexpr int32_t kDetail = ZU_TRACE_DETAIL;
  proxy.ConfigureBandwidthSharing(true);
  Call::Session other = Call::kInvalidSession;
  const struct {
    std::function<int32_t()> succeeds;
    int32_t level;
    const char* line;
  } cases[] = {
      {[&] { return proxy.createSession(Policy(), other); }, kInfo,
       "createSession succeeded with session Type 3, session name video_main, session id1, "
       "session bandwidth priority 1, session bandwidth max_media_bandwidth 900000, session "
       "bandwidth min_media_bandwidth 100000, session bandwidth max_session_bandwidth 1000000, "
       "session fec type 2, session rtx mode 1"},
      {[&] { return proxy.DestroySession(other); }, kInfo, "DestroySession, session id =1"},
      {[&] { return proxy.StartSession(session); }, kInfo, "StartSession id 0"},
      {[&] { return proxy.SetCurrentBandwidth(700'000); }, kInfo, "SetCurrentBandwidth 700000"},
      {[&] { return proxy.SetMaxMediaBandwidth(session, 300'000); }, kInfo,
       "setMaxMediaBandwidth MaxMediaBandwidthSetter , maxBandwidth.val 300000, session id 0"},
      {[&] { return proxy.SetMinMediaBandwidth(session, 200'000); }, kInfo,
       "SetMinMediaBandwidth MinMediaBandwidthSetter 200000, session id 0"},
      {[&] { return proxy.SetNominalMediaBandwidth(session, 250'000); }, kInfo,
       "SetNominalMediaBandwidth 250000, session id 0"},
      {[&] { return proxy.SetRequiredBandwidthForProbing(session, 400'000); }, kInfo,
       "SetRequiredBandwidthForProbing 400000, session id 0"},
      {[&] { return proxy.UpdateEdgeSendRate(session, 400'000); }, kDetail,
       "UpdateEdgeSendRate 400000, session id 0"},
      {[&] {
         return proxy.UpdateSenderReport(session, {1, 2, 3, 4, 5, 6});
       },
       kDetail,
       "UpdateSenderReport, senderReport.fecBitrate 2, senderReport.fecPacketRate 5, "
       "senderReport.mediaBitrate 1, senderReport.mediaPacketRate 4, senderReport.rtxBitrate 3, "
       "senderReport.rtxPacketRate 6, session id 0"},
      {[&] {
         // The values are the rate, the largest K, the average K and the state, which the trace
         // prints in the opposite order.
         return proxy.UpdateFecEncoderStats(session, {5000, 20, 10, kovi::FecEncoderState::Tight});
       },
       kDetail,
       "UpdateFecEncoderStats, fecEncodeStats.state 2, fecEncodeStats.avg_K 10, "
       "fecEncodeStats.max_K 20, fecEncodeStats.fecRate 5000, session id 0"},
      {[&] { return proxy.NotifySendBlock(session); }, kDetail, "NotifySendBlock"},
      {[&] { return proxy.MarkForBandwidthSharing(session); }, kDebug,
       "MarkForBandwidthSharing, session id 0"},
      {[&] { return proxy.SetBandwidthEstimate(9); }, kInfo, "SetBandwidthEstimate 9"},
      {[&] { return proxy.StopSession(session); }, kInfo, "StopSession id 0"},
  };
  for (const auto& c : cases) {
    const test::TraceCapture trace;
    EXPECT_EQ(c.succeeds(), 0) << c.line;
    // The capture takes every level here, so lines from the call itself can turn up as well; the
    // filter keeps the proxy's own.
    const auto lines = trace.Lines("CKoviFreshAPIProxy");
    ASSERT_EQ(lines.size(), 1U) << c.line;
    EXPECT_EQ(lines[0].level, c.level) << c.line;
    EXPECT_THAT(lines[0].text, StartsWith("CKoviFreshAPIProxy " + std::string(c.line) + " [this="));
  }
}

TEST_F(KoviProxy, AFailedGetterAnswersTheInvalidValue) {
  CKoviFreshAPIProxy without(nullptr);
  // One id is unknown to the call and the other is invalid from the outset; both must give the
  // same answer.
  for (const Call::Session refused : {Call::Session{5}, Call::kInvalidSession}) {
    const auto fec = proxy.GetFecConfig(refused);
    EXPECT_EQ(fec.valid, 0);
    // The refused answer is not all zeros: the target, the delay budget and the largest K carry
    // values of their own, so callers must look at valid first.
    EXPECT_EQ(fec.value.targetR, -1);
    EXPECT_EQ(fec.value.delayBudgetMs, 70U);
    EXPECT_EQ(fec.value.max_K, 64U);
    EXPECT_EQ(fec.value.totalBudgetBps, 0U);
    const auto rtx = proxy.GetRtxConfig(refused);
    EXPECT_EQ(rtx.valid, 0);
    EXPECT_EQ(rtx.value.bw, 0U);
    EXPECT_EQ(rtx.value.rtxMode, kovi::RtxMode::None);
  }
  EXPECT_EQ(without.GetEstimateTotalBandwidth().value, 0U);
  EXPECT_EQ(without.GetCurrentBandwidth(), 0U);
  // The minimum is the largest 32-bit number and the maximum is 0, an empty range that no real
  // measurement has.
  EXPECT_EQ(without.GetBandwidthMetrics().minBandwidth, 0xFFFFFFFFU);
  EXPECT_EQ(without.GetBandwidthMetrics().maxBandwidth, 0U);
}

TEST_F(KoviProxy, SomeAnswersAreSilent) {
  CKoviFreshAPIProxy without(nullptr);
  const test::TraceCapture trace;
  EXPECT_EQ(proxy.GetEstimateTotalBandwidth().valid, 0);
  EXPECT_EQ(proxy.SetBandwidthDelayThreshold(session, 0), -1);
  // Without a call this still reports success, unlike the other setters tried on the null call.
  EXPECT_EQ(without.SetPeriodicLogInterval(1), 0);
  EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(KoviProxy, TakesItsCallbackAwayOnlyIfTheCallHasIt) {
  uint32_t events = 0;
  // The temporary proxy dies at the end of this statement and takes its callback with it, so
  // starting the session afterwards must not count an event.
  CKoviFreshAPIProxy(call).RegisterBandwidthCallback([&](auto...) { ++events; });
  proxy.StartSession(session);
  EXPECT_EQ(events, 0U);

  const test::TraceCapture trace;
  // 7 is not one of the call types, which makes a call that refuses the registration.
  const auto invalidCall = std::make_shared<Call>(static_cast<kovi::CallType>(7), "");
  EXPECT_EQ(CKoviFreshAPIProxy(invalidCall).RegisterBandwidthCallback([](auto...) {}), -1);
  // The callback was never accepted, so the destructor has nothing to take away and must not write
  // a line about it.
  EXPECT_FALSE(trace.Has("~CKoviFreshAPIProxy"));
}

}  // namespace
}  // namespace lumo
