/*
 * Declares the adapter between the controller's interface and a kovi::Call that it co-owns. The
 * public methods follow the interface one for one, and share a small set of private templates that
 * reach the engine and collect its error code. The bodies of these templates are in the .cpp, so
 * only code there can use them. The class takes no lock, and a request may run the bandwidth
 * callback before it returns, so that callback can enter the proxy again while the request is
 * still under way.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "freshapi/call_outcome.h"
#include "freshapi/kovi_freshapi.h"

namespace lumo {

/// Puts each request into the call's form, and turns the call's error code into a result and a
/// trace line.
class CKoviFreshAPIProxy final : public IKoviFreshAPI {
 public:
  /// Without a call, everything fails.
  explicit CKoviFreshAPIProxy(std::shared_ptr<kovi::Call> call);
  // Unregisters the bandwidth callback if one is held, so whatever the callback uses should
  // outlive this object.
  ~CKoviFreshAPIProxy() override;

  // Needs no call: it reads the process's own clock, and works even when the pointer is null.
  uint32_t Now() override;
  int32_t SetMaxBandwidth(uint32_t bandwidth) override;
  int32_t SetCurrentBandwidth(uint32_t bandwidth) override;
  uint32_t GetCurrentBandwidth() override;
  KoviResult<uint32_t> GetEstimateTotalBandwidth() override;
  int32_t SetMaxAdjustInterval(float intervalMs) override;
  int32_t SetRateAdaptation(bool enable) override;
  int32_t SetDelayControlParam(const DelayControlParams& params) override;
  DelayControlParams GetDelayControlParams() override;
  int32_t SetProbingControlParam(const ProbingControlParams& params) override;
  int32_t SetDREDConfig(Session session, const kovi::LossBurstConfig& config) override;
  int32_t EnableInherentLossDetect(const InherentLossDetectParams& params) override;
  int32_t SetFastProbing(bool enable) override;
  int32_t SetAgreedUpspeeding(bool enable) override;
  int32_t SetTriggerAdjustmentTime() override;
  int32_t RegisterBandwidthCallback(const kovi::Call::BandwidthCallback& callback) override;
  int32_t createSession(const kovi::Call::SessionPolicy& policy, Session& session) override;
  int32_t DestroySession(Session session) override;
  kovi::SessionState GetSessionState(Session session) override;
  int32_t StartSession(Session session) override;
  int32_t StopSession(Session session) override;
  // Takes the session by reference, as does SetMaxMediaBandwidth, since each makes several
  // requests in a row. Passing a copy of the id would freeze it across the callback.
  int32_t SetMinMediaBandwidth(const Session& session, uint32_t bandwidth) override;
  int32_t SetMaxMediaBandwidth(const Session& session, uint32_t bandwidth) override;
  int32_t SetNominalMediaBandwidth(Session session, uint32_t bandwidth) override;
  int32_t SetOptimizedFecMode(Session session, bool enable) override;
  int32_t SetFastDrain(Session session, bool enable) override;
  int32_t SetMaxResilienceDelay(Session session, uint64_t delayMs) override;
  int32_t SetRtxDelayThreshold(Session session, uint64_t delayMs) override;
  int32_t SetBandwidthDelayThreshold(Session session, uint64_t delayMs) override;
  int32_t NotifySendBlock(Session session) override;
  int32_t IncomingRtcpReport(Session session, uint32_t time,
                             const kovi::RtcpReport& report) override;
  KoviResult<kovi::FecConfig> GetFecConfig(Session session) override;
  KoviResult<kovi::RtxConfig> GetRtxConfig(Session session) override;
  int32_t UpdateEdgeSendRate(Session session, uint32_t rate) override;
  int32_t SetRequiredBandwidthForProbing(Session session, uint32_t bandwidth) override;
  int32_t UpdateSenderReport(Session session, const kovi::SenderReport& report) override;
  int32_t UpdateFecEncoderStats(Session session, const kovi::FecEncodeStats& stats) override;
  // Answers success even without a call.
  int32_t SetPeriodicLogInterval(float intervalSec) override;
  int32_t EnableRtx(Session session, bool enable) override;
  int32_t SetMaxFecToRtpRatio(Session session, float ratio) override;
  int32_t EnableBandwidthMetrics(bool enable) override;
  BandwidthMetrics GetBandwidthMetrics() override;
  int32_t ConfigureRobustRollback(const RobustRollbackParams& params) override;
  int32_t ConfigureBandwidthSharing(bool enable) override;
  int32_t MarkForBandwidthSharing(Session session) override;
  int32_t SetBandwidthEstimate(uint32_t estimate) override;

 private:
  /// Runs `operation(call, error)` if there is a call.
  template <typename Operation>
  CallOutcome Run(Operation operation);

  /// For an operation of the call that has no result.
  template <auto kOperation, typename... Args>
  CallOutcome Forward(Args... args);

  // The controls of the call, and of a session.
  template <typename Tag>
  CallOutcome Set(const typename Tag::Payload& value);
  template <typename Tag>
  CallOutcome Get(typename Tag::Payload& value);
  // `time` goes to the engine along with the control; 0 is sent when the caller names none.
  template <typename Tag>
  CallOutcome Set(Session session, const typename Tag::Payload& value, uint32_t time = 0);
  template <typename Tag>
  CallOutcome Get(Session session, typename Tag::Payload& value);

  /// Traces a session that is not valid. `tail` ends that line.
  bool IsValid(Session session, const char* operation, const char* tail = "") const;

  // Set once and const, so whether there is a call is settled for the life of the proxy. The call
  // itself can still be changed through it.
  const std::shared_ptr<kovi::Call> m_koviCall;
  // Empty until a registration succeeds, and again after one that fails. It holds a single id,
  // that of the latest registration.
  std::optional<uint32_t> m_callbackId;
};

}  // namespace lumo
