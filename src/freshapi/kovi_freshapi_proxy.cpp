/*
 * Carries a controller's requests to a shared kovi::Call and turns each answer into a plain
 * result, with trace lines for the outcome. A request on a session first passes IsValid, except
 * when its state is read. Set, Get and Forward then give the request the form that the engine
 * expects, and all of them end in Run, which calls the engine only if there is one and packs the
 * error code into a CallOutcome. OnSuccess and OnFailure choose the trace line, and OnFailure,
 * last in the chain, yields the int32_t. Apart from the call itself, only the callback id is kept
 * between requests.
 */
#include "freshapi/kovi_freshapi_proxy.h"

#include <system_error>
#include <tuple>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/clock.h"
#include "kovi/call/controls.h"

namespace lumo {
namespace {

using kovi::Call;
using enum TraceLevel;

// Works out at 1000 / 10 = 100 microseconds, the divisor with which Now() reaches the 0.1 ms unit
// of the call's times.
constexpr uint32_t kUsPerTenthMs = kUsPerMs / kTenthsPerMs;

/// Some lines about an invalid session end in a space.
constexpr const char* kSpace = " ";

// The parts that most lines end in.
constexpr std::tuple kWithError{", error ", kErrorCode};
// Holds its own copy of the id, so a trace line names the session as it was when the tuple was
// made, even if the caller's variable changes in between.
auto WithSession(Call::Session session) { return std::tuple{", session id ", session}; }

// The cast comes before the division, so fractions survive: 250 ms gives 0.25, not 0.
float ToSeconds(uint64_t ms) { return static_cast<float>(ms) / kMsPerSecond; }

}  // namespace

// The operation runs before Run returns and is not kept, so the lambdas handed to it may capture
// locals and parameters by reference.
template <typename Operation>
CallOutcome CKoviFreshAPIProxy::Run(Operation operation) {
  // Starts with the value 0, which also means success. With no call it stays 0, so the flag beside
  // it in the outcome is what tells a missing call from a request that worked.
  std::error_code error;
  if (m_koviCall != nullptr) operation(*m_koviCall, &error);
  return {this, m_koviCall != nullptr, error.value()};
}

// Appends the error pointer as the last argument: Forward<&Call::SetMaxBandwidth>(bandwidth)
// becomes call.SetMaxBandwidth(bandwidth, error). It fits only members with that parameter order,
// and drops whatever they return; those whose return value matters go through Run with a lambda.
template <auto kOperation, typename... Args>
CallOutcome CKoviFreshAPIProxy::Forward(Args... args) {
  return Run([&](Call& call, std::error_code* error) { (call.*kOperation)(args..., error); });
}

// The payload type comes from the tag and is not deduced, so the tag must be spelled out and the
// argument converts to the payload where it can.
template <typename Tag>
CallOutcome CKoviFreshAPIProxy::Set(const typename Tag::Payload& value) {
  // Keeps the address of the value, not a copy. That is enough even for a temporary, which lives
  // until the end of the caller's full expression, after Run has returned.
  const kovi::ControlSetter<Tag> setter(&value);
  return Run([&](Call& call, std::error_code* error) { call.SetControl(setter, error); });
}

// The engine writes through the getter straight into the caller's variable. With no call nothing
// is written, so callers initialise it with the answer they want to give on failure.
template <typename Tag>
CallOutcome CKoviFreshAPIProxy::Get(typename Tag::Payload& value) {
  kovi::ControlGetter<Tag> getter(&value);
  return Run([&](Call& call, std::error_code* error) { call.GetControl(getter, error); });
}

// The number of arguments separates this from the call-wide overload: a session and a value land
// here, a value alone goes there. The time is 0 except for the edge send rate and the sender
// report, which pass Now().
template <typename Tag>
CallOutcome CKoviFreshAPIProxy::Set(Session session, const typename Tag::Payload& value,
                                    uint32_t time) {
  const kovi::ControlSetter<Tag> setter(&value);
  return Run([&](Call& call, std::error_code* error) {
    call.SetSessionControl(session, setter, error, time);
  });
}

template <typename Tag>
CallOutcome CKoviFreshAPIProxy::Get(Session session, typename Tag::Payload& value) {
  kovi::ControlGetter<Tag> getter(&value);
  return Run(
      [&](Call& call, std::error_code* error) { call.GetSessionControl(session, getter, error); });
}

// Compares with the invalid id only. An id whose session has already ended passes, and is left for
// the call to judge. The check comes before Run, so an invalid session is traced even when there
// is no call.
bool CKoviFreshAPIProxy::IsValid(Session session, const char* operation, const char* tail) const {
  if (session != Call::kInvalidSession) return true;
  SERVICE_TRACE(Error, "CKoviFreshAPIProxy " << operation << " invalid session id" << tail);
  return false;
}

CKoviFreshAPIProxy::CKoviFreshAPIProxy(std::shared_ptr<Call> call) : m_koviCall(std::move(call)) {
  SERVICE_TRACE(Info, "CKoviFreshAPIProxy created");
}

// The call is shared and may outlive this object, so the callback is taken off here; otherwise the
// call could go on running it after its owner has gone. An id is held only after a successful
// registration, so the common early return means there is nothing to undo.
CKoviFreshAPIProxy::~CKoviFreshAPIProxy() {
  if (!m_callbackId) return;
  Forward<&Call::UnregisterBandwidthCallback>(*m_callbackId)
      .OnFailure("~CKoviFreshAPIProxy error ", kErrorCode);
}

uint32_t CKoviFreshAPIProxy::Now() {
  // Divides before narrowing, so the result runs through the full 32 bits and wraps after 2^32
  // tenths of a millisecond, about 4.97 days. Narrowing the microseconds first would wrap after
  // some 71 minutes, at a value far below the top. For example, 1,234,567 us gives 12,345.
  return static_cast<uint32_t>(NowUs<tick_policy>() / kUsPerTenthMs);
}

int32_t CKoviFreshAPIProxy::SetMaxBandwidth(uint32_t bandwidth) {
  return Forward<&Call::SetMaxBandwidth>(bandwidth).OnFailure("CKoviFreshAPIProxy SetMaxBandwidth ",
                                                              bandwidth, kWithError);
}

int32_t CKoviFreshAPIProxy::SetCurrentBandwidth(uint32_t bandwidth) {
  // One tuple serves both trace lines, so that success and failure describe the request in the
  // same words.
  const std::tuple what{"CKoviFreshAPIProxy SetCurrentBandwidth ", bandwidth};
  return Forward<&Call::SetCurrentBandwidth>(bandwidth)
      .OnSuccess(Info, what)
      .OnFailure(what, kWithError);
}

uint32_t CKoviFreshAPIProxy::GetCurrentBandwidth() {
  // Remains 0 when there is no call, so a caller cannot tell that case from a bandwidth of 0.
  uint32_t bandwidth = 0;
  Run([&](Call& call, std::error_code* error) {
    bandwidth = call.GetCurrentBandwidth(error).val;
  }).OnFailure("CKoviFreshAPIProxy GetCurrentBandwidth ", bandwidth, kWithError);
  return bandwidth;
}

KoviResult<uint32_t> CKoviFreshAPIProxy::GetEstimateTotalBandwidth() {
  uint32_t total = 0;
  Get<kovi::CallCtrlEstimatedBandwidth>(total).OnFailure(
      "CKoviFreshAPIProxy GetEstimateTotalBandwidth ", total, kWithError);
  // Validity is read from the value and not from the error code: 0 stands for no estimate, whether
  // the request failed or nothing has been evaluated yet.
  return {total != 0, total};
}

int32_t CKoviFreshAPIProxy::SetMaxAdjustInterval(float intervalMs) {
  // The call receives the float unchanged; only the trace line carries the integer form.
  return Forward<&Call::SetMaxAdjustInterval>(intervalMs)
      .OnFailure("CKoviFreshAPIProxy SetMaxAdjustInterval ", SaturateCast<int32_t>(intervalMs),
                 kWithError);
}

int32_t CKoviFreshAPIProxy::SetRateAdaptation(bool enable) {
  return Forward<&Call::SetRateAdaptation>(enable).OnFailure(
      "CKoviFreshAPIProxy SetRateAdaptation ", enable, kWithError);
}

int32_t CKoviFreshAPIProxy::SetDelayControlParam(const DelayControlParams& params) {
  return Set<kovi::CtrlEnableDelayControlParams>(params).OnFailure(
      "CKoviFreshAPIProxy SetDelayControlParam ", kWithError);
}

// Reads through the same tag that SetDelayControlParam writes, so both depend on one payload type.
// The result of OnFailure is dropped, and a caller who needs to know about a failure finds it only
// in the trace.
DelayControlParams CKoviFreshAPIProxy::GetDelayControlParams() {
  DelayControlParams params;
  Get<kovi::CtrlEnableDelayControlParams>(params).OnFailure(
      "CKoviFreshAPIProxy GetDelayControlParams error ", kErrorCode);
  return params;
}

int32_t CKoviFreshAPIProxy::SetProbingControlParam(const ProbingControlParams& params) {
  return Set<kovi::CallCtrlEnableProbingControlParams>(params).OnFailure(
      "CKoviFreshAPIProxy SetProbingControlParam error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::SetDREDConfig(Session session, const kovi::LossBurstConfig& config) {
  if (!IsValid(session, "SetDREDConfig")) return kFailure;
  // Although the tag is not nested in Call like most of the others, the session argument makes
  // this a session control.
  return Set<kovi::SessionCtrlFecDRedConfig>(session, config)
      .OnFailure("CKoviFreshAPIProxy SetDREDConfig ", kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::EnableInherentLossDetect(const InherentLossDetectParams& params) {
  return Set<kovi::CallCtrlInherentLossDetectParams>(params).OnFailure(
      "CKoviFreshAPIProxy EnableInherentLossDetect error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::SetFastProbing(bool enable) {
  return Set<kovi::CtrlEnableFastProbing>(enable).OnFailure("CKoviFreshAPIProxy SetFastProbing ",
                                                            enable, kWithError);
}

int32_t CKoviFreshAPIProxy::SetAgreedUpspeeding(bool enable) {
  return Set<kovi::CallCtrlEnableAgreedUpspeeding>(enable).OnFailure(
      "CKoviFreshAPIProxy SetAgreedUpspeeding ", enable, kWithError);
}

int32_t CKoviFreshAPIProxy::SetTriggerAdjustmentTime() {
  // Read once, so that the trace line shows the very time that was sent.
  const uint32_t time = Now();
  return Set<Call::CallCtrlTriggerAdjustmentTime>(time).OnFailure(
      "CKoviFreshAPIProxy SetTriggerAdjustmentTime ", time, kWithError);
}

int32_t CKoviFreshAPIProxy::RegisterBandwidthCallback(const Call::BandwidthCallback& callback) {
  const CallOutcome outcome = Run([&](Call& call, std::error_code* error) {
    // The id is stored before the outcome is known, and cleared below if the registration failed.
    // The destructor thus unregisters only an id that came from a successful registration.
    m_callbackId = call.RegisterBandwidthCallback(callback, error);
  });
  if (!outcome.Succeeded()) m_callbackId.reset();
  return outcome.OnFailure("CKoviFreshAPIProxy RegisterBandwidthCallback error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::createSession(const Call::SessionPolicy& policy, Session& session) {
  // Holds a pointer into policy.name, not a copy of the text, so the policy must stay alive and
  // unchanged until the trace lines below are done.
  const std::tuple kind{policy.sessionType, ", session name ", policy.name.c_str()};
  const std::tuple terms{", session bandwidth priority ",
                         policy.priority,
                         ", session bandwidth max_media_bandwidth ",
                         policy.max_media_bandwidth,
                         ", session bandwidth min_media_bandwidth ",
                         policy.min_media_bandwidth,
                         ", session bandwidth max_session_bandwidth ",
                         policy.max_session_bandwidth,
                         ", session fec type ",
                         policy.fecPolicy.type,
                         ", session rtx mode ",
                         policy.rtxPolicy.mode};
  // Without a call the lambda does not run and `session` keeps the caller's old value, so the
  // result, not the id, tells whether a session exists.
  const CallOutcome outcome =
      Run([&](Call& call, std::error_code* error) { session = call.CreateSession(policy, error); });
  return outcome
      .OnSuccess(Info, "CKoviFreshAPIProxy createSession succeeded with session Type ", kind,
                 ", session id", session, terms)
      .OnFailure("CKoviFreshAPIProxy createSession failed with session Type ", kind, terms,
                 kWithError);
}

// Takes the id by value, so the success line can still name the session after it has ended,
// whatever the bandwidth callback has done to the caller's own variable.
int32_t CKoviFreshAPIProxy::DestroySession(Session session) {
  if (!IsValid(session, "DestroySession")) return kFailure;
  return Forward<&Call::DestroySession>(session)
      .OnSuccess(Info, "CKoviFreshAPIProxy DestroySession, session id =", session)
      .OnFailure("CKoviFreshAPIProxy DestroySession error ", kErrorCode);
}

kovi::SessionState CKoviFreshAPIProxy::GetSessionState(Session session) {
  // The answer when there is no call. The id goes on unchecked, unlike in the other session
  // requests.
  auto state = kovi::SessionState::None;
  Run([&](Call& call, std::error_code* error) {
    state = call.GetSessionState(session, error);
  }).OnFailureWithTail(", m_koviCall is ", "CKoviFreshAPIProxy GetSessionState error ", kErrorCode);
  return state;
}

int32_t CKoviFreshAPIProxy::StartSession(Session session) {
  if (!IsValid(session, "StartSession")) return kFailure;
  return Forward<&Call::StartSession>(session)
      .OnSuccess(Info, "CKoviFreshAPIProxy StartSession id ", session)
      .OnFailure("CKoviFreshAPIProxy StartSession error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::StopSession(Session session) {
  if (!IsValid(session, "StopSession")) return kFailure;
  return Forward<&Call::StopSession>(session)
      .OnSuccess(Info, "CKoviFreshAPIProxy StopSession id ", session)
      .OnFailure("CKoviFreshAPIProxy StopSession error ", kErrorCode);
}

// Keeps the minimum at or below the maximum at every step by raising the maximum first. With
// limits of 100,000 and 500,000, a new minimum of 800,000 first sets the maximum to 800,000 and
// then the minimum. A new minimum of 300,000 leaves the maximum alone.
int32_t CKoviFreshAPIProxy::SetMinMediaBandwidth(const Session& session, uint32_t bandwidth) {
  if (!IsValid(session, "SetMinMediaBandwidth")) return kFailure;
  const char* const what = "CKoviFreshAPIProxy SetMinMediaBandwidth ";
  // Copies the id on entry, whereas the Set and Get calls below read `session` through the
  // reference each time.
  const auto where = WithSession(session);
  const kovi::Bandwidth minimum(bandwidth);

  kovi::Bandwidth maximum;
  int32_t result = Get<Call::CtrlMaxMediaBandwidth>(session, maximum)
                       .OnFailure(what, "MaxMediaBandwidthGetter error ", kErrorCode, where);
  if (result == kSuccess && maximum.val < minimum.val) {
    result = Set<Call::CtrlMaxMediaBandwidth>(session, minimum)
                 .OnFailure(what, "MaxMediaBandwidthSetter ", bandwidth, kWithError, where);
  }
  // A maximum that could not be read or raised ends the request here, with the minimum untouched.
  if (result != kSuccess) return result;

  return Set<Call::CtrlMinMediaBandwidth>(session, minimum)
      .OnSuccess(Info, what, "MinMediaBandwidthSetter ", bandwidth, where)
      .OnFailure(what, "MinMediaBandwidthSetter ", bandwidth, kWithError, where);
}

// The mirror image of SetMinMediaBandwidth: a maximum below the current minimum pulls the minimum
// down first. With limits of 600,000 and 900,000, a new maximum of 300,000 sets the minimum to
// 300,000 and then the maximum.
int32_t CKoviFreshAPIProxy::SetMaxMediaBandwidth(const Session& session, uint32_t bandwidth) {
  if (!IsValid(session, "SetMaxMediaBandwidth")) return kFailure;
  const char* const what = "CKoviFreshAPIProxy setMaxMediaBandwidth ";
  const auto where = WithSession(session);
  const kovi::Bandwidth maximum(bandwidth);

  kovi::Bandwidth minimum;
  int32_t result = Get<Call::CtrlMinMediaBandwidth>(session, minimum)
                       .OnFailure(what, "MinMediaBandwidthGetter error ", kErrorCode, where);
  if (result == kSuccess && minimum.val > maximum.val) {
    result = Set<Call::CtrlMinMediaBandwidth>(session, maximum)
                 .OnFailure(what, "MinMediaBandwidthSetter ", bandwidth, kWithError, where);
  }
  // Going on after a failure could ask for a maximum below the minimum, so the request stops
  // before the maximum is touched.
  if (result != kSuccess) return result;

  const std::tuple value{", maxBandwidth.val ", bandwidth};
  return Set<Call::CtrlMaxMediaBandwidth>(session, maximum)
      .OnSuccess(Info, what, "MaxMediaBandwidthSetter ", value, where)
      .OnFailure(what, "MaxMediaBandwidthSetter error ", kErrorCode, value, where);
}

// Sends the value as given; the minimum and the maximum are neither read nor moved here.
int32_t CKoviFreshAPIProxy::SetNominalMediaBandwidth(Session session, uint32_t bandwidth) {
  if (!IsValid(session, "SetNominalMediaBandwidth", kSpace)) return kFailure;
  const std::tuple what{"CKoviFreshAPIProxy SetNominalMediaBandwidth ", bandwidth};
  return Set<Call::CtrlNominalMediaBandwidth>(session, bandwidth)
      .OnSuccess(Info, what, WithSession(session))
      .OnFailure(what, kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetOptimizedFecMode(Session session, bool enable) {
  if (!IsValid(session, "SetOptimizedFecMode")) return kFailure;
  return Set<Call::CtrlFecOptimisedMode>(session, enable)
      .OnFailure("CKoviFreshAPIProxy SetOptimizedFecMode ", enable, kWithError,
                 WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetFastDrain(Session session, bool enable) {
  if (!IsValid(session, "SetFastDrain")) return kFailure;
  return Set<Call::CtrlEnableFastDrain>(session, enable)
      .OnFailure("CKoviFreshAPIProxy SetFastDrain ", enable, kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetMaxResilienceDelay(Session session, uint64_t delayMs) {
  if (!IsValid(session, "SetMaxResilienceDelay")) return kFailure;
  // The control takes seconds, so 200 ms is sent as 0.2, while the trace line keeps the
  // milliseconds that the caller gave.
  return Set<Call::CtrlMaxResilienceDelay>(session, ToSeconds(delayMs))
      .OnFailure("CKoviFreshAPIProxy SetMaxResilienceDelay ", delayMs, kWithError,
                 WithSession(session));
}

// Converts to seconds like SetMaxResilienceDelay. A delay of 0 is passed on here, while
// SetBandwidthDelayThreshold refuses it.
int32_t CKoviFreshAPIProxy::SetRtxDelayThreshold(Session session, uint64_t delayMs) {
  if (!IsValid(session, "SetRtxDelayThreshold")) return kFailure;
  return Set<Call::CtrlRtxDelayThreshold>(session, ToSeconds(delayMs))
      .OnFailure("CKoviFreshAPIProxy SetRtxDelayThreshold ", delayMs, kWithError,
                 WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetBandwidthDelayThreshold(Session session, uint64_t delayMs) {
  // The session is tested first, so an invalid one is traced even with a delay of 0. A delay of 0
  // on a valid session fails without a trace line.
  if (!IsValid(session, "SetBandwidthDelayThreshold") || delayMs == 0) return kFailure;
  return Set<Call::CtrlDelayThreshold>(session, ToSeconds(delayMs))
      .OnFailure("CKoviFreshAPIProxy SetBandwidthDelayThreshold ", delayMs, kWithError,
                 WithSession(session));
}

int32_t CKoviFreshAPIProxy::NotifySendBlock(Session session) {
  if (!IsValid(session, "NotifySendBlock")) return kFailure;
  // Success is traced at Detail, like the other running reports on a session, while most changes
  // of a setting that trace success use Info.
  return Forward<&Call::NotifySendBlock>(session)
      .OnSuccess(Detail, "CKoviFreshAPIProxy NotifySendBlock")
      .OnFailure("CKoviFreshAPIProxy NotifySendBlock error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::IncomingRtcpReport(Session session, uint32_t time,
                                               const kovi::RtcpReport& report) {
  if (!IsValid(session, "IncomingRtcpReport")) return kFailure;
  // Only the address of the report is passed along, so the report must stay valid until this
  // returns. The time is the caller's, and is not replaced by Now().
  return Forward<&Call::IncomingRtcpReport>(session, time, &report)
      .OnFailure("CKoviFreshAPIProxy IncomingRtcpReport error ", kErrorCode);
}

KoviResult<kovi::FecConfig> CKoviFreshAPIProxy::GetFecConfig(Session session) {
  if (!IsValid(session, "GetFecConfig", kSpace)) return {};
  kovi::FecConfig config;
  const int32_t result =
      Get<Call::CtrlFecConfig>(session, config)
          .OnFailure("CKoviFreshAPIProxy GetFecConfig error ", kErrorCode, WithSession(session));
  // On failure the config still travels with the result, marked invalid, so a caller must test the
  // flag before reading it.
  return {result == kSuccess, config};
}

KoviResult<kovi::RtxConfig> CKoviFreshAPIProxy::GetRtxConfig(Session session) {
  if (!IsValid(session, "GetRtxConfig", kSpace)) return {};
  kovi::RtxConfig config;
  const int32_t result = Get<Call::CtrlRtxConfig>(session, config)
                             .OnFailure("CKoviFreshAPIProxy GetRtxConfig error ", kErrorCode);
  return {result == kSuccess, config};
}

int32_t CKoviFreshAPIProxy::UpdateEdgeSendRate(Session session, uint32_t rate) {
  if (!IsValid(session, "UpdateEdgeSendRate", kSpace)) return kFailure;
  const std::tuple what{"CKoviFreshAPIProxy UpdateEdgeSendRate ", rate};
  // Stamps the rate with the current time, in the call's 0.1 ms unit, instead of the default 0.
  return Set<Call::CtrlEdgeSendRate>(session, rate, Now())
      .OnSuccess(Detail, what, WithSession(session))
      .OnFailure(what, kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetRequiredBandwidthForProbing(Session session, uint32_t bandwidth) {
  if (!IsValid(session, "SetRequiredBandwidthForProbing", kSpace)) return kFailure;
  const std::tuple what{"CKoviFreshAPIProxy SetRequiredBandwidthForProbing ", bandwidth};
  return Set<Call::CtrlRequiredBandwidth>(session, bandwidth)
      .OnSuccess(Info, what, WithSession(session))
      .OnFailure(what, kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::UpdateSenderReport(Session session, const kovi::SenderReport& report) {
  if (!IsValid(session, "UpdateSenderReport", kSpace)) return kFailure;
  // Copies the six rates and the id before the request runs, so both trace lines show what was
  // sent.
  const std::tuple what{"CKoviFreshAPIProxy UpdateSenderReport",
                        ", senderReport.fecBitrate ",
                        report.fecBitrate,
                        ", senderReport.fecPacketRate ",
                        report.fecPacketRate,
                        ", senderReport.mediaBitrate ",
                        report.mediaBitrate,
                        ", senderReport.mediaPacketRate ",
                        report.mediaPacketRate,
                        ", senderReport.rtxBitrate ",
                        report.rtxBitrate,
                        ", senderReport.rtxPacketRate ",
                        report.rtxPacketRate,
                        WithSession(session)};
  // Stamped with the time of sending, as in UpdateEdgeSendRate; the report is passed on as it was
  // given.
  return Set<Call::CtrlSenderReport>(session, report, Now())
      .OnSuccess(Detail, what)
      .OnFailure(what, kWithError);
}

int32_t CKoviFreshAPIProxy::UpdateFecEncoderStats(Session session,
                                                  const kovi::FecEncodeStats& stats) {
  if (!IsValid(session, "UpdateFecEncoderStats", kSpace)) return kFailure;
  const std::tuple what{"CKoviFreshAPIProxy UpdateFecEncoderStats",
                        ", fecEncodeStats.state ",
                        stats.state,
                        ", fecEncodeStats.avg_K ",
                        stats.avg_K,
                        ", fecEncodeStats.max_K ",
                        stats.max_K,
                        ", fecEncodeStats.fecRate ",
                        stats.fecRate,
                        WithSession(session)};
  return Set<Call::CtrlFECEncodeStats>(session, stats)
      .OnSuccess(Detail, what)
      .OnFailure(what, kWithError);
}

int32_t CKoviFreshAPIProxy::SetPeriodicLogInterval(float intervalSec) {
  // This operation has no error output, so it bypasses Run and there is nothing to trace. Having
  // no call counts as success here, unlike in the other setters.
  if (m_koviCall != nullptr) m_koviCall->SetPeriodicLogInterval(intervalSec);
  return kSuccess;
}

int32_t CKoviFreshAPIProxy::EnableRtx(Session session, bool enable) {
  if (!IsValid(session, "EnableRtx", kSpace)) return kFailure;
  return Set<Call::CtrlEnableRtx>(session, enable)
      .OnFailure("CKoviFreshAPIProxy EnableRtx ", enable, kWithError);
}

// The ratio goes to the call as given; no range is enforced here.
int32_t CKoviFreshAPIProxy::SetMaxFecToRtpRatio(Session session, float ratio) {
  if (!IsValid(session, "SetMaxFecToRtpRatio", kSpace)) return kFailure;
  return Set<kovi::CallCtrlMaxFecToRtpRatio>(session, ratio)
      .OnFailure("CKoviFreshAPIProxy SetMaxFecToRtpRatio ", ratio, kWithError);
}

int32_t CKoviFreshAPIProxy::EnableBandwidthMetrics(bool enable) {
  return Set<kovi::CallCtrlEnableBandwidthMetrics>(enable).OnFailure(
      "CKoviFreshAPIProxy EnableBandwidthMetrics error ", kErrorCode);
}

// Reading starts the metrics over, so two independent readers would each see only what has
// gathered since the other's last read. On a missing call the answer is a default object.
BandwidthMetrics CKoviFreshAPIProxy::GetBandwidthMetrics() {
  BandwidthMetrics metrics;
  Get<kovi::CallCtrlBandwidthMetrics>(metrics).OnFailure(
      "CKoviFreshAPIProxy GetBandwidthMetrics error ", kErrorCode);
  return metrics;
}

int32_t CKoviFreshAPIProxy::ConfigureRobustRollback(const RobustRollbackParams& params) {
  return Set<kovi::CallCtrlEnableRobustRollback>(params).OnFailure(
      "CKoviFreshAPIProxy ConfigureRobustRollback error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::ConfigureBandwidthSharing(bool enable) {
  return Set<kovi::CallCtrlEnableBandwidthOversubscription>(enable).OnFailure(
      "CKoviFreshAPIProxy ConfigureBandwidthSharing error ", kErrorCode);
}

int32_t CKoviFreshAPIProxy::MarkForBandwidthSharing(Session session) {
  if (!IsValid(session, "MarkForBandwidthSharing", kSpace)) return kFailure;
  const char* const what = "CKoviFreshAPIProxy MarkForBandwidthSharing";
  // Only ever sends true. There is no request to unmark a single session; the marks go when
  // ConfigureBandwidthSharing switches sharing off.
  return Set<Call::CtrlBandwidthOversubscription>(session, true)
      .OnSuccess(Debug, what, WithSession(session))
      .OnFailure(what, kWithError, WithSession(session));
}

int32_t CKoviFreshAPIProxy::SetBandwidthEstimate(uint32_t estimate) {
  const std::tuple what{"CKoviFreshAPIProxy SetBandwidthEstimate ", estimate};
  // The engine's function reports no error, so the code stays 0 and the request fails only when
  // there is no call. That is why the failure line carries no error code.
  return Run([&](Call& call, std::error_code* /*error*/) { call.SetBandwidthEstimate(estimate); })
      .OnSuccess(Info, what)
      .OnFailure(what);
}

}  // namespace lumo
