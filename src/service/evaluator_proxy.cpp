/*
 * Wraps a bandwidth evaluator behind a lock and remembers its latest result. The proxy registers
 * itself as the evaluator's sink: a monitor's report goes in through one OnAdjustment overload,
 * and the evaluator's answer comes back through the other, which stores it and marks it fresh.
 * EvaluateAndFetch joins the two halves into one call with a return value. Most other operations
 * are plain forwards, while SetTotalSendRate and GetLastAdjustment also use the stored result, so
 * they hold the lock while they read it.
 */
#include "service/evaluator_proxy.h"

#include <memory>
#include <utility>

#include "service/ini_loader.h"
#include "service/transport.h"

namespace lumo {

CBandwidthEvaluatorProxy::CBandwidthEvaluatorProxy(bool isUdp, uint32_t initBandwidth,
                                                   AdjustmentPolicy policy)
    : m_evaluator(std::unique_ptr<IBandwidthEvaluator>(
          CreateBandwidthEvaluator(ToConnectionType(isUdp), initBandwidth, policy))),
      m_isUdp(isUdp),
      m_policy(policy) {
  // Registered in the body, when the evaluator is already in its guard and the members that the
  // callback writes have been constructed.
  m_evaluator.Forward<&IBandwidthEvaluator::AddSink>(this);
}

CBandwidthEvaluatorProxy::~CBandwidthEvaluatorProxy() {
  // Must come before the members go, or the evaluator would keep a pointer to a sink that is being
  // destroyed.
  m_evaluator.Forward<&IBandwidthEvaluator::RemoveSink>(this);
}

std::optional<Evaluation> CBandwidthEvaluatorProxy::EvaluateAndFetch(uint32_t nowMs,
                                                                     const MonitorResult& result) {
  // Held from the report to the fetch, so that another thread's evaluation cannot replace the one
  // this report causes. The call below goes through Forward under this lock, so the two have to
  // nest on one thread.
  const auto lock = m_evaluator.Lock();
  OnAdjustment(nowMs, result.state, &result.report, result.monitor);
  // Only the sink callback sets the flag, and taking the result clears it. A report that leads to
  // no adjustment therefore gives nullopt, not the previous evaluation again. A result that
  // arrived between two fetches is still handed out by the next one.
  if (!std::exchange(m_isFresh, false)) return std::nullopt;
  return m_lastEvaluation;
}

// The evaluator's side of the exchange. Both pointers are dereferenced, so the evaluator has to
// pass a report and itself.
void CBandwidthEvaluatorProxy::OnAdjustment(BandwidthState state, uint32_t bandwidth,
                                            const NetworkMonitorReport* report,
                                            IBandwidthEvaluator* from) {
  OnEvaluatorAdjustment({state, bandwidth, *report}, *from);
}

void CBandwidthEvaluatorProxy::OnEvaluatorAdjustment(const Evaluation& evaluation,
                                                     IBandwidthEvaluator& from) {
  m_lastEvaluation = evaluation;
  // Fetched from the evaluator that reports, at the moment it reports, so that the stored
  // adjustment belongs to the stored evaluation.
  from.GetLastAdjustment(&m_lastAdjustment);
  m_isFresh = true;
}

void CBandwidthEvaluatorProxy::EnableProbingLocked(bool needPacing, uint32_t nowMs) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableProbing>(needPacing, nowMs);
}

void CBandwidthEvaluatorProxy::LoadIniConfig() {
  // Spans the whole load, so that no other thread's locked operation runs with only some of the
  // options applied.
  const auto lock = m_evaluator.Lock();
  LoadEvaluatorOptions(*this, m_isUdp);
}

void CBandwidthEvaluatorProxy::SetTotalSendRate(uint32_t rate) {
  const auto lock = m_evaluator.Lock();
  // While a loss-based evaluator is probing, the last evaluated bandwidth stands in for the
  // measured rate. If 100'000 is sent during a probe evaluated at 150'000, the evaluator is told
  // 150'000; outside a probe it is told 100'000.
  if (m_policy == AdjustmentPolicy::LossBased && (m_lastEvaluation.state & BANDWIDTH_PROBING)) {
    rate = m_lastEvaluation.bandwidth;
  }
  m_evaluator.Forward<&IBandwidthEvaluator::SetTotalSendRate>(rate);
}

void CBandwidthEvaluatorProxy::GetLastAdjustment(LastAdjustmentInfo* info) {
  // Answers from the copy stored by the sink callback, without asking the evaluator. The lock
  // keeps that callback from changing the copy while it is read.
  const auto lock = m_evaluator.Lock();
  *info = m_lastAdjustment;
}

// The monitor's side of the exchange. It returns nothing, because an adjustment comes back through
// the sink overload, possibly before this call ends.
void CBandwidthEvaluatorProxy::OnAdjustment(uint32_t nowMs, BandwidthState state,
                                            const NetworkMonitorReport* report,
                                            INetworkMonitor* from) {
  m_evaluator.Forward<&IBandwidthEvaluator::OnAdjustment>(nowMs, state, report, from);
}

bool CBandwidthEvaluatorProxy::AddMonitor(INetworkMonitor* monitor) {
  return m_evaluator.Forward<&IBandwidthEvaluator::AddMonitor>(monitor);
}

bool CBandwidthEvaluatorProxy::RemoveMonitor(INetworkMonitor* monitor) {
  return m_evaluator.Forward<&IBandwidthEvaluator::RemoveMonitor>(monitor);
}

void CBandwidthEvaluatorProxy::SetConfig(const BandwidthEvaluatorConfig& config) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetConfig>(config);
}

void CBandwidthEvaluatorProxy::SetRequiredBandwidth(uint32_t bandwidth) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetRequiredBandwidth>(bandwidth);
}

// Shares its forwarding with EnableProbingLocked, so a change made there affects both entries.
void CBandwidthEvaluatorProxy::EnableProbing(bool needPacing, uint32_t nowMs) {
  EnableProbingLocked(needPacing, nowMs);
}

void CBandwidthEvaluatorProxy::SetLogPrefix(const std::string& prefix) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetLogPrefix>(prefix);
}

void CBandwidthEvaluatorProxy::SetPeriodicLogInterval(uint32_t intervalMs) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetPeriodicLogInterval>(intervalMs);
}

void CBandwidthEvaluatorProxy::GetStabilityMetrics(AggregateNetworkMetricStats* stats) {
  m_evaluator.Forward<&IBandwidthEvaluator::GetStabilityMetrics>(stats);
}

void CBandwidthEvaluatorProxy::SetEmulatorBandwidth(uint64_t bandwidth) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetEmulatorBandwidth>(bandwidth);
}

void CBandwidthEvaluatorProxy::GetAggressiveSmoothness(std::vector<ConvergenceRecord>* records) {
  m_evaluator.Forward<&IBandwidthEvaluator::GetAggressiveSmoothness>(records);
}

void CBandwidthEvaluatorProxy::EnableNetworkMetrics(bool enable) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableNetworkMetrics>(enable);
}

void CBandwidthEvaluatorProxy::ResetNetworkMetrics() {
  m_evaluator.Forward<&IBandwidthEvaluator::ResetNetworkMetrics>();
}

// The option and its raw bytes are passed on unchecked, and the result is the evaluator's own. The
// size has to match what the value points to.
int32_t CBandwidthEvaluatorProxy::SetOption(int32_t option, const void* value, uint32_t size) {
  return m_evaluator.Forward<&IBandwidthEvaluator::SetOption>(option, value, size);
}

void CBandwidthEvaluatorProxy::ResetInherentLossDetector() {
  m_evaluator.Forward<&IBandwidthEvaluator::ResetInherentLossDetector>();
}

void CBandwidthEvaluatorProxy::SetPairParamA(uint16_t first, uint16_t second) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetPairParamA>(first, second);
}

void CBandwidthEvaluatorProxy::SetPairParamB(uint16_t first, uint16_t second) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetPairParamB>(first, second);
}

void CBandwidthEvaluatorProxy::SetDelayControlParams(const DelayControlParams& params) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetDelayControlParams>(params);
}

// Read from the evaluator each time. The proxy keeps no copy of the parameters that could differ
// from those in use.
DelayControlParams CBandwidthEvaluatorProxy::GetDelayControlParams() {
  return m_evaluator.Forward<&IBandwidthEvaluator::GetDelayControlParams>();
}

void CBandwidthEvaluatorProxy::SetProbingControlParams(const ProbingControlParams& params) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetProbingControlParams>(params);
}

ProbingControlParams CBandwidthEvaluatorProxy::GetProbingControlParams() {
  return m_evaluator.Forward<&IBandwidthEvaluator::GetProbingControlParams>();
}

void CBandwidthEvaluatorProxy::EnableFastProbing(bool enable) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableFastProbing>(enable);
}

bool CBandwidthEvaluatorProxy::IsFastProbingEnabled() {
  return m_evaluator.Forward<&IBandwidthEvaluator::IsFastProbingEnabled>();
}

void CBandwidthEvaluatorProxy::EnableAgreedUpspeeding(bool enable) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableAgreedUpspeeding>(enable);
}

bool CBandwidthEvaluatorProxy::IsAgreedUpspeedingEnabled() {
  return m_evaluator.Forward<&IBandwidthEvaluator::IsAgreedUpspeedingEnabled>();
}

void CBandwidthEvaluatorProxy::EnableBandwidthMetrics(bool enable) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableBandwidthMetrics>(enable);
}

// Reading and resetting are one call to the evaluator, not two, so the caller need not hold a lock
// across them. Whoever calls takes the counts away from the next reader.
BandwidthMetrics CBandwidthEvaluatorProxy::GetAndResetBandwidthMetrics() {
  return m_evaluator.Forward<&IBandwidthEvaluator::GetAndResetBandwidthMetrics>();
}

BandwidthMetrics CBandwidthEvaluatorProxy::GetAndResetBandwidthMetricsBps() {
  return m_evaluator.Forward<&IBandwidthEvaluator::GetAndResetBandwidthMetricsBps>();
}

void CBandwidthEvaluatorProxy::ConfigureRobustRollback(const RobustRollbackParams& params) {
  m_evaluator.Forward<&IBandwidthEvaluator::ConfigureRobustRollback>(params);
}

void CBandwidthEvaluatorProxy::EnableImmediateDowngrade(bool enable) {
  m_evaluator.Forward<&IBandwidthEvaluator::EnableImmediateDowngrade>(enable);
}

bool CBandwidthEvaluatorProxy::IsImmediateDowngradeEnabled() {
  return m_evaluator.Forward<&IBandwidthEvaluator::IsImmediateDowngradeEnabled>();
}

// The estimate is passed on without conversion, so the caller must supply it in the unit that the
// evaluator expects.
void CBandwidthEvaluatorProxy::SetBandwidthEstimate(uint32_t estimateBps) {
  m_evaluator.Forward<&IBandwidthEvaluator::SetBandwidthEstimate>(estimateBps);
}

}  // namespace lumo
