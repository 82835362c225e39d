/*
 * Passes the public operations of a call on to the implementation that the constructor picks by
 * call type, and turns the exceptions thrown there into error codes. Each operation wraps its work
 * in a lambda and hands it to Run, which checks that an implementation exists, runs the lambda and
 * catches std::system_error. Results leave the lambda through a captured local, so after a failure
 * the caller gets that local's initial value. A call that has been moved from has no
 * implementation, and its operations report CallError::InvalidCall.
 */
#include <utility>

#include <kovi/call.h>

#include "foundations/arithmetic.h"
#include "kovi/call/call_error.h"
#include "kovi/call/legacy_call.h"
#include "kovi/call/novel_call.h"

namespace kovi {
namespace {

std::unique_ptr<Call::Impl> CreateImpl(CallType type, const std::string& logPrefix) {
  using lumo::AdjustmentPolicy;
  // The legacy types share one class and differ only in the policy and the connection given here.
  const auto legacy = [&](AdjustmentPolicy policy, ConnectionType connection) {
    return std::make_unique<LegacyCallImpl>(policy, connection, logPrefix);
  };
  switch (type) {
    case CallType::Novel:
      return std::make_unique<NovelCallImpl>();
    case CallType::UdpShift:
      return legacy(AdjustmentPolicy::ShiftDowngrade, ConnectionType::Udp);
    case CallType::TcpShift:
      return legacy(AdjustmentPolicy::ShiftDowngrade, ConnectionType::Tcp);
    case CallType::UdpDefer:
      return legacy(AdjustmentPolicy::DeferDowngrade, ConnectionType::Udp);
    case CallType::UdpLossBased:
      return legacy(AdjustmentPolicy::LossBased, ConnectionType::Udp);
  }
  // Reached for a value that is no enumerator. The constructor then succeeds all the same, and the
  // first operation reports InvalidCall.
  return nullptr;
}

/// Runs an operation on the implementation and turns its failure into a code. True on success.
template <typename Operation>
bool Run(const std::unique_ptr<Call::Impl>& impl, std::error_code* error, Operation operation) {
  // Takes the code when the caller passed no pointer, so that the rest of the function needs no
  // null checks.
  std::error_code unwanted;
  std::error_code& outcome = error != nullptr ? *error : unwanted;
  // Cleared first, or a success would leave the code of an earlier failure in the caller's
  // variable.
  outcome.clear();
  if (impl == nullptr) {
    outcome = CallError::InvalidCall;
    return false;
  }
  try {
    operation();
    return true;
  } catch (const std::system_error& failure) {
    // Other exceptions, such as std::bad_alloc, are not caught and reach the caller of the public
    // operation.
    outcome = failure.code();
    return false;
  }
}

}  // namespace

Call::Call(CallType type, const std::string& logPrefix) : m_impl(CreateImpl(type, logPrefix)) {}
Call::Call(Call&&) noexcept = default;
Call& Call::operator=(Call&&) noexcept = default;
// The destructor and the moves are defaulted here because std::unique_ptr needs the complete Impl
// to delete it.
Call::~Call() = default;

void Call::SetControl(const ControlSetterBase& setter, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetControl(setter); });
}

void Call::GetControl(ControlGetterBase& getter, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->GetControl(getter); });
}

Call::Session Call::CreateSession(const SessionPolicy& policy, std::error_code* error) {
  Session session = kInvalidSession;
  Run(m_impl, error, [&] { session = m_impl->CreateSession(policy); });
  return session;
}

void Call::DestroySession(Session session, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->DestroySession(session); });
}

void Call::StartSession(Session session, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->StartSession(session); });
}

void Call::StopSession(Session session, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->StopSession(session); });
}

SessionState Call::GetSessionState(Session session, std::error_code* error) const {
  SessionState state = SessionState::None;
  Run(m_impl, error, [&] { state = m_impl->GetSessionState(session); });
  return state;
}

void Call::SetSessionControl(Session session, const ControlSetterBase& setter,
                             std::error_code* error, uint32_t time) {
  // The caller's time is in tenths of a millisecond and the remainder is dropped: 12,345 becomes
  // 1,234 ms.
  const uint32_t nowMs = time / lumo::kTenthsPerMs;
  Run(m_impl, error, [&] { m_impl->SetSessionControl(session, setter, nowMs); });
}

void Call::GetSessionControl(Session session, ControlGetterBase& getter, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->GetSessionControl(session, getter); });
}

void Call::IncomingRtcpReport(Session session, uint32_t time, const RtcpReport* report,
                              std::error_code* error) {
  // Unlike in SetSessionControl, the time goes on unconverted, because the implementation's clock
  // counts in report units.
  Run(m_impl, error, [&] { m_impl->IncomingRtcpReport(session, time, report); });
}

void Call::NotifySendBlock(Session session, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->NotifySendBlock(session); });
}

Bandwidth Call::GetCurrentBandwidth(std::error_code* error) const {
  Bandwidth bandwidth = Bandwidth::Zero();
  Run(m_impl, error, [&] { bandwidth = Bandwidth(m_impl->GetCurrentBandwidth()); });
  return bandwidth;
}

void Call::SetCurrentBandwidth(uint32_t bandwidth, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetCurrentBandwidth(bandwidth); });
}

void Call::SetMaxBandwidth(uint32_t bandwidth, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetMaxBandwidth(bandwidth); });
}

void Call::SetBandwidthEstimate(uint32_t estimate) {
  // There is no error parameter, so a failure here goes unnoticed.
  Run(m_impl, nullptr, [&] { m_impl->SetBandwidthEstimate(estimate); });
}

void Call::SetPeriodicLogInterval(float intervalSec, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetPeriodicLogInterval(intervalSec); });
}

void Call::SetMaxAdjustInterval(float intervalMs, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetMaxAdjustInterval(intervalMs); });
}

void Call::SetRateAdaptation(bool enable, std::error_code* error) {
  Run(m_impl, error, [&] { m_impl->SetRateAdaptation(enable); });
}

uint32_t Call::RegisterBandwidthCallback(BandwidthCallback callback, std::error_code* error) {
  // An implementation holds a single callback, so a new one replaces the last and the id is the
  // same constant. It is returned after a failure too; only the error code tells the difference.
  constexpr uint32_t kCallbackId = 0;
  Run(m_impl, error, [&] { m_impl->RegisterBandwidthCallback(std::move(callback)); });
  return kCallbackId;
}

bool Call::UnregisterBandwidthCallback(uint32_t /*id*/, std::error_code* error) {
  // The id is ignored. Registering an empty callback removes the current one, and this succeeds
  // even if there was none.
  return Run(m_impl, error, [&] { m_impl->RegisterBandwidthCallback(nullptr); });
}

}  // namespace kovi
