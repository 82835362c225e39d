/*
 * Controls the bandwidth of a group of services that share one evaluator and one allocator. SetUp
 * has to run first, as it creates the evaluator. After that the allocator turns a feedback record
 * into a monitor result, the evaluator may answer with a decision, and that decision, once
 * overrides are applied, is split among the services by weight. Registering, pausing, resuming and
 * removing a service change the evaluator's monitors and the allocator's services together. Sent
 * packets go to a rate meter with its own mutex, and the rate is passed on just before an
 * evaluation.
 */
#include "service/legacy_controller.h"

#include <string>
#include <utility>

#include "foundations/arithmetic.h"
#include "foundations/clock.h"
#include "foundations/module_defaults.h"
#include "foundations/option_payload.h"
#include "foundations/service_trace.h"
#include "service/estimator_toggles.h"
#include "service/feature_toggles.h"

namespace lumo {
namespace {

constexpr uint32_t kPeriodicLogIntervalMs = 5000;
constexpr uint32_t kBitsPerKilobit = 1000;

// The division drops fractions: 125 bytes per second are 1000 bits and give 1, but 124 are 992
// bits and give 0. A zero result is replaced by the module's default.
uint32_t EstimatorStartKbps() {
  const uint32_t kbps =
      BytesToBits(CQoSManager::GetInstance().GetInitBandwidth()) / kBitsPerKilobit;
  return kbps != 0 ? kbps : g_defaultTwccInitBandwidthKbps;
}

// The pair 0x00030005 has the low half 5 and the high half 3.
uint16_t LowHalf(uint32_t pair) { return static_cast<uint16_t>(pair); }
uint16_t HighHalf(uint32_t pair) { return static_cast<uint16_t>(pair >> 16); }

}  // namespace

// The manager is handed a factory and not a finished controller, so it decides whether and when
// the constructor runs.
IQoSBandwidthController* LumoCreateBandwidthController(QoSGroupKey& key) {
  return CQoSManager::GetInstance().CreateBandwidthController(
      key, [](const QoSGroupKey& newKey) -> IQoSBandwidthControllerCommon* {
        return new CQoSBandwidthController(newKey);
      });
}

CQoSBandwidthController::CQoSBandwidthController(const QoSGroupKey& key)
    : CControllerBase(key, "CQoSBandwidthController") {}

CQoSBandwidthController::~CQoSBandwidthController() {
  // Without services the body is skipped. That matters for a controller that was not set up,
  // because RemoveService dereferences m_evaluator.
  for (const uint32_t id : m_allocator.GetServiceIds()) RemoveService(*m_allocator.GetService(id));
}

// Initialisation

bool CQoSBandwidthController::SetUp(bool enableBandwidthEstimator) {
  // One copy serves the whole setup, so the policy, the probing parameters and the rollback flag
  // come from the same state of the settings.
  const QoSSettings settings = CQoSManager::GetInstance().GetSettings();
  const BandwidthEvaluatorConfig config{.initBandwidth = InitialBandwidth(),
                                        .maxBandwidth = MaxBandwidth()};
  m_evaluator = std::make_unique<CBandwidthEvaluatorProxy>(IsUdp(), config.initBandwidth,
                                                           settings.Policy(UsesPolicy()));
  // Has to come before the allocator is configured, because it may set m_isEstimatorDriven, which
  // is passed on below.
  if (enableBandwidthEstimator) ShareEstimator(ConfigureBandwidthEstimator());
  ConfigureEvaluator(config, settings);
  // The allocator gets a plain pointer, and the ownership stays with m_evaluator.
  m_allocator.SetBandwidthEvaluator(m_evaluator.get());
  // The callback captures a plain this, which works because the allocator is a member and does not
  // outlive the controller.
  m_allocator.Configure({.initBandwidth = config.initBandwidth,
                         .maxBandwidth = config.maxBandwidth,
                         .highInitBandwidth = HasHighInitBandwidth(),
                         .isEstimatorDriven = m_isEstimatorDriven,
                         .suggestInitBandwidth = [this](uint32_t requested, uint32_t& suggested) {
                           return GetSuggestedInitBandwidth(requested, suggested);
                         }});
  return true;
}

// Later steps replace the results of earlier ones. With the estimator on, 125,000 bytes per second
// give a start of 1000 kbps, and a value of 300 in EstimatorInitialKbps then turns that into 300.
// The last two toggles are read even when the estimator is off.
koviv2::BandwidthEstimatorSettings CQoSBandwidthController::ConfigureBandwidthEstimator() {
  koviv2::BandwidthEstimatorSettings settings;
  m_isEstimatorEnabled = IsToggleOn(Store(), Toggle::EnableBwEstimator);
  if (m_isEstimatorEnabled) {
    settings.estimatorEnabled = 1;
    settings.initialBandwidthKbps = EstimatorStartKbps();
    SERVICE_TRACE(Info, "ConfigureBandwidthEstimator, EnableBwEstimator Enabled. InitBw="
                            << settings.initialBandwidthKbps << "kbps");
    ConfigureLBEToggles(settings, Store());
    // Decided inside this branch, so an estimator that is off is not put in charge of the
    // bandwidth.
    m_isEstimatorDriven = DoTogglesLetEstimatorDrive();
  }
  if (const auto startKbps = ReadToggle(Store(), Toggle::EstimatorInitialKbps)) {
    settings.initialBandwidthKbps = startKbps->ToUint32();
    SERVICE_TRACE(Info, "ConfigureBandwidthEstimator, Overriding TWCC Initial Bw to "
                            << settings.initialBandwidthKbps << "kbps");
  }
  if (const auto marginMs = ReadToggle(Store(), Toggle::ClockSkewMarginMs)) {
    // Widened before the multiplication: 3,000,000 ms are 3,000,000,000 us, which is more than an
    // int32_t can hold.
    const int64_t marginUs = int64_t{marginMs->ToInt()} * kUsPerMs;
    settings.clkSkewMarginUs = static_cast<uint64_t>(marginUs);
    SERVICE_TRACE(Info,
                  "ConfigureBandwidthEstimator, Overriding ClkSkewMargin to " << marginUs << "us");
  }
  return settings;
}

bool CQoSBandwidthController::DoTogglesLetEstimatorDrive() const {
  const bool isWanted = IsToggleOn(Store(), Toggle::EstimatorDrivesBandwidth) ||
                        IsToggleOn(Store(), Toggle::EstimatorDrivesBandwidthAlternate);
  // Over UDP either of the two toggles above is enough. Over TCP one of them must be on together
  // with EstimatorDrivesBandwidthOverTcp.
  return isWanted && (IsUdp() || IsToggleOn(Store(), Toggle::EstimatorDrivesBandwidthOverTcp));
}

void CQoSBandwidthController::ConfigureEvaluator(const BandwidthEvaluatorConfig& config,
                                                 const QoSSettings& settings) {
  // SetOption takes an address and a size, so the setting needs a variable of its own, one byte
  // wide.
  const uint8_t rollback = settings.inherentLoss.enableBandwidthRollback;
  m_evaluator->EnableNetworkMetrics(true);
  m_evaluator->SetPeriodicLogInterval(kPeriodicLogIntervalMs);
  m_evaluator->SetLogPrefix(KeyName());
  m_evaluator->SetConfig(config);
  m_evaluator->SetDelayControlParams(kControllerDelayControl);
  m_evaluator->EnableAgreedUpspeeding(true);
  m_evaluator->SetProbingControlParams(settings.probing);
  m_evaluator->SetOption(OPT_BANDWIDTH_ROLLBACK, &rollback, sizeof rollback);
  // Comes last, so that tuning from the ini file stands over a value set above for the same thing.
  m_evaluator->LoadIniConfig();
}

// The services

int32_t CQoSBandwidthController::RegisterService(IQoSServiceContact* contact,
                                                 IQoSServiceListener* listener, uint32_t* serviceId,
                                                 uint8_t priority, bool isUdp, uint8_t serviceKind,
                                                 uint8_t /*sessionType*/, uint32_t /*maxBandwidth*/,
                                                 const kovi::Call::FecPolicy* /*fecPolicy*/,
                                                 kovi::Call::RtxPolicy /*rtxPolicy*/) {
  const Operation operation(*this);
  // Nothing below checks the arguments again, and the next line already writes through serviceId.
  if (!AcceptsRegistration(contact, listener, serviceId, priority)) return kFailure;
  // The caller sees the id before the allocator has accepted the service. If the allocator
  // refuses, both variables go back to 0.
  uint32_t id = *serviceId = NextServiceId();
  NoteServiceTransport(isUdp);

  const auto service = std::make_shared<CServiceWrapper>(
      ServiceRegistration{id, contact, listener, priority, serviceKind}, IsReleased());
  service->Initialize(isUdp, UsesPolicy(), /*isNotAudio=*/false);
  INetworkMonitor* monitor = service->GetNetworkMonitor();
  // A key "abc" with priority 3 gives the prefix "abc_3".
  monitor->SetLogPrefix(KeyName() + "_" + std::to_string(priority));
  // The evaluator learns of the monitor before the allocator has its say, so the failure branch
  // has to take it out again. Otherwise the evaluator would keep the monitor of a service that was
  // not registered.
  m_evaluator->AddMonitor(monitor);

  const int32_t result = m_allocator.RegisterService(service, id);
  if (result == kSuccess) {
    SERVICE_TRACE(Info, "CQoSBandwidthController::RegisterService, GroupKey="
                            << KeyName() << ", tpMode=" << TransportName(isUdp)
                            << ", byPriority=" << priority << ", serviceId=" << id);
  } else {
    *serviceId = id = 0;
    m_evaluator->RemoveMonitor(monitor);
  }
  // Also runs after a refusal, and then with the id 0.
  m_allocator.SetAdaptiveAudoBandwidthToggle(id);
  return result;
}

int32_t CQoSBandwidthController::UnregisterService(uint32_t serviceId) {
  const Operation operation(*this);
  const auto service = FindServiceOrTrace("CQoSBandwidthController::UnregisterService", serviceId);
  if (!service) return kFailure;
  const int32_t result = RemoveService(*service);
  SERVICE_TRACE(Info, "CQoSBandwidthController::UnregisterService, GroupKey="
                          << KeyName() << ", serviceId=" << serviceId);
  return result;
}

// The monitor leaves the evaluator first, while the service is still there to supply it. In the
// opposite order the evaluator could be left with a pointer to the monitor of a service that is
// gone.
int32_t CQoSBandwidthController::RemoveService(CServiceWrapper& service) {
  m_evaluator->RemoveMonitor(service.GetNetworkMonitor());
  return m_allocator.UnregisterService(service.GetServiceId());
}

int32_t CQoSBandwidthController::PauseService(uint32_t serviceId) {
  const Operation operation(*this);
  SERVICE_TRACE(Info, "CQoSBandwidthController::PauseService, GroupKey="
                          << KeyName() << ", serviceId=" << serviceId);
  const auto service = FindServiceOrTrace("CQoSBandwidthController::PauseService", serviceId);
  if (!service) return kFailure;
  // Recorded while the evaluator still has the monitor and the allocator has not yet paused the
  // service.
  RecordBandwidthHistory();
  m_evaluator->RemoveMonitor(service->GetNetworkMonitor());
  // The service stays registered, and ResumeService finds it again by the same id.
  return m_allocator.Pause(serviceId);
}

int32_t CQoSBandwidthController::ResumeService(uint32_t serviceId) {
  const Operation operation(*this);
  SERVICE_TRACE(Info, "CQoSBandwidthController::ResumeService, GroupKey="
                          << KeyName() << ", serviceId=" << serviceId);
  const auto service = FindServiceOrTrace("CQoSBandwidthController::ResumeService", serviceId);
  if (!service) return kFailure;
  service->Refresh();
  // A contact that has just unregistered its service must not leave the evaluator its monitor.
  if (!service->IsAttached()) return kFailure;
  m_evaluator->AddMonitor(service->GetNetworkMonitor());
  return m_allocator.Resume(serviceId);
}

// An empty result tells the caller to stop. The error has been traced by then, so callers just
// return kFailure.
CBandwidthAllocate::Service CQoSBandwidthController::FindServiceOrTrace(const char* operation,
                                                                        uint32_t serviceId) const {
  auto service = m_allocator.GetService(serviceId);
  if (!service) {
    SERVICE_TRACE(Error,
                  operation << ", GroupKey=" << KeyName() << ", serviceId invalid: " << serviceId);
  }
  return service;
}

// The send path, which stays off the controller's mutex

int32_t CQoSBandwidthController::FeedbackDataSent(uint32_t nowMs, uint32_t serviceId,
                                                  uint64_t /*reserved*/, uint32_t length,
                                                  bool /*isFec*/, bool /*isRtx*/, bool sendFailed) {
  SERVICE_TRACE(Detail, "CQoSBandwidthController::FeedbackDataSent, serviceId="
                            << serviceId << ", dataLen=" << length << ", bSentFail=" << sendFailed);
  if (!IsInitialized()) return kFailure;
  {
    // The block ends the lock before the allocator is called, so the meter's mutex is not held
    // while the allocator works.
    const std::lock_guard lock(m_meterMutex);
    // A failed send of 1200 bytes is measured as 0 bytes at nowMs. It adds nothing to the volume,
    // but its time still reaches the meter and the rate still counts as unreported.
    m_sendRateMeter.measure(sendFailed ? 0 : length, nowMs);
    m_unreportedSendMs = nowMs;
  }
  return m_allocator.FeedbackDataSent(nowMs, serviceId, sendFailed, length);
}

int32_t CQoSBandwidthController::NotifySendBlock(uint32_t serviceId) {
  return m_allocator.NotifySendFail(serviceId);
}

// Evaluation

/// The evaluator reads the send rate only when it evaluates. So the rate as of the last packet is
/// worked out just before that, and not for every packet.
void CQoSBandwidthController::ReportSendRate() {
  std::unique_lock lock(m_meterMutex);
  // Takes the time and clears it in one step under the lock. After packets at 100 and 140 ms the
  // first call reports the rate as of 140. A second call without a new packet returns at the next
  // line, and the evaluator keeps the rate it has.
  const auto sendMs = std::exchange(m_unreportedSendMs, std::nullopt);
  if (!sendMs) return;
  const uint32_t rate = m_sendRateMeter.getRate(*sendMs);
  // Released before the evaluator is called, so the two locks are not nested and the send path
  // does not wait for the evaluator.
  lock.unlock();
  m_evaluator->SetTotalSendRate(rate);
}

int32_t CQoSBandwidthController::FeedbackNetworkMetrics(uint32_t nowMs, uint32_t serviceId,
                                                        NetworkMetric* metric,
                                                        uint64_t estimatorBandwidthBps) {
  if (metric == nullptr) return kFailure;
  const Operation operation(*this);
  std::optional<MonitorResult> monitorResult;
  const int32_t result =
      m_allocator.ForwardFeedbackToService(nowMs, serviceId, *metric, monitorResult);
  // The allocator fills monitorResult when the record gives something to evaluate. If it stays
  // empty, the allocator's result is returned and no decision is sought.
  if (!monitorResult) return result;

  const auto estimateBps = static_cast<uint32_t>(estimatorBandwidthBps);
  // The estimate and the send rate are handed over before EvaluateAndFetch, so that this
  // evaluation, and not the next one, works with them.
  if (m_isEstimatorEnabled) m_evaluator->SetBandwidthEstimate(estimateBps);
  ReportSendRate();
  // Empty while no decision is waiting to be fetched, and then the allocation stays as it is.
  if (auto evaluation = m_evaluator->EvaluateAndFetch(nowMs, *monitorResult)) {
    ApplyOverrides(*evaluation, estimateBps);
    OnEvaluatedBandwidth(*evaluation, m_isEstimatorDriven);
  }
  return result;
}

// The order settles which override wins. With a manual bandwidth of 50,000, an estimate of 800,000
// bits per second and the estimator in charge, the state becomes BANDWIDTH_HOLD from the manual
// step, but the bandwidth ends as 100,000 bytes per second from the last one.
void CQoSBandwidthController::ApplyOverrides(Evaluation& evaluation, uint32_t estimateBps) {
  // Read once into a local, because another thread may change the atomic between the test and the
  // use. Zero means that no manual bandwidth is set.
  if (const uint32_t manualBandwidth = m_manualBandwidth; manualBandwidth != 0) {
    evaluation.bandwidth = manualBandwidth;
    evaluation.state = BANDWIDTH_HOLD;
  }
  // The evaluator gets the bandwidth from before the estimator replaces it, in place of the
  // measured rate. The figure stands until ReportSendRate has a new packet to account for.
  if (HasHighInitBandwidth()) m_evaluator->SetTotalSendRate(evaluation.bandwidth);
  if (m_isEstimatorDriven) evaluation.bandwidth = BitsToBytes(estimateBps);
}

void CQoSBandwidthController::OnEvaluatedBandwidth(const Evaluation& evaluation,
                                                   bool isEstimatorDriven) {
  const bool rollback = m_allocator.StoreEvaluation(evaluation, isEstimatorDriven);
  // Called outside the condition below, where short-circuit evaluation could skip the update.
  const bool grew = m_allocator.UpdateAggregateBandwidth();
  if (!HasHighInitBandwidth() && (grew || rollback || m_allocator.IsMaxBandwidthOutdated())) {
    m_allocator.TryToConfigEvaluator(/*useSuggestion=*/false, rollback);
  }
  // Has to precede Allocate, which is given just the state and so depends on the shares that the
  // allocator already holds.
  m_allocator.ComputeWeightedShares(evaluation.bandwidth);
  m_allocator.Allocate(evaluation.state);
}

void CQoSBandwidthController::OnAdjustment(BandwidthState state, uint32_t bandwidth,
                                           const NetworkMonitorReport* report,
                                           IBandwidthEvaluator* /*from*/) {
  const Operation operation(*this);
  // The report is copied into the Evaluation, so there must be one.
  if (!IsInitialized() || report == nullptr) return;
  // Bypasses ApplyOverrides, so a manual bandwidth does not alter this decision. It is stored as
  // not driven by the estimator even when m_isEstimatorDriven is set.
  OnEvaluatedBandwidth({state, bandwidth, *report}, /*isEstimatorDriven=*/false);
}

void CQoSBandwidthController::TickKoviForMissingFeedback(uint32_t nowMs) {
  const std::lock_guard lock(m_mutex);
  // A delay control mode of 0 turns these ticks off.
  if (!m_evaluator || m_evaluator->GetDelayControlParams().mode == 0) return;
  ReportSendRate();
  // A default-built result takes the place of the missing feedback. A decision that follows is not
  // allocated here but waits in the proxy until a later record calls EvaluateAndFetch.
  const MonitorResult none;
  m_evaluator->OnAdjustment(nowMs, none.state, &none.report, none.monitor);
}

// Settings and queries, which need no more than the evaluator's or the allocator's own lock

void CQoSBandwidthController::EnableProbing(bool needPacing) {
  // Before initialisation Evaluator() is null and the request is dropped, not kept for later. The
  // same holds for the other settings below that go through Evaluator().
  if (auto* evaluator = Evaluator()) evaluator->EnableProbingLocked(needPacing, NowMs());
}

void CQoSBandwidthController::GetNetworkMetrics(AggregateNetworkMetricStats& stats) {
  if (auto* evaluator = Evaluator()) {
    evaluator->GetStabilityMetrics(&stats);
    evaluator->GetAggressiveSmoothness(&stats.aggressiveSmoothness);
  }
}

void CQoSBandwidthController::SetEmulatorBandwidth(const uint64_t& bandwidth) {
  if (auto* evaluator = Evaluator()) evaluator->SetEmulatorBandwidth(bandwidth);
}

bool CQoSBandwidthController::GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats) {
  // Written whatever GetEnoughRatio answers, so a result of false says nothing about this field.
  stats.transportModeMismatch = HasTransportMismatch();
  return m_allocator.GetEnoughRatio(nowMs, stats);
}

void CQoSBandwidthController::EnableInherentLossDetect(bool enable) {
  const uint8_t flag = enable;
  if (auto* evaluator = Evaluator()) {
    evaluator->SetOption(OPT_INHERENT_LOSS_DETECT, &flag, sizeof flag);
  }
}

void CQoSBandwidthController::EnableDynamicFecForAudio(bool enable) {
  SERVICE_TRACE(Info, "CQoSBandwidthController::EnableDynamicFecForAudio, enable = " << enable);
  // Needs no check for initialisation, because the allocator is a member and exists from
  // construction on.
  m_allocator.EnableTopPriorityMinimum(enable);
}

void CQoSBandwidthController::ConfigureRobustRollback(const RobustRollbackParams& params) {
  if (auto* evaluator = Evaluator()) evaluator->ConfigureRobustRollback(params);
}

void CQoSBandwidthController::SetPairParamB(const uint32_t* value) {
  auto* evaluator = Evaluator();
  // The low half is the first argument and the high half the second. A null pointer leaves the
  // pair as it was.
  if (evaluator && value) evaluator->SetPairParamB(LowHalf(*value), HighHalf(*value));
}

void CQoSBandwidthController::SetPairParamA(const uint32_t* value) {
  auto* evaluator = Evaluator();
  if (evaluator && value) evaluator->SetPairParamA(LowHalf(*value), HighHalf(*value));
}

BandwidthMetrics CQoSBandwidthController::GetAndResetBandwidthMetricsBps() {
  if (m_evaluator) return m_evaluator->GetAndResetBandwidthMetricsBps();
  SERVICE_TRACE(
      Warning,
      "CQoSBandwidthController::GetAndResetBandwidthMetricsBps(): m_pBandwidthEvaluator is NULL");
  return {};
}

}  // namespace lumo
