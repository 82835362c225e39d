/*
 * Keeps one controller per group key and the shared bandwidth estimator for the whole process, and
 * offers them through free functions. A static object creates the manager at load and empties it
 * at exit. Queries look a controller up under m_mapMutex, take a reference of their own and call
 * it after the lock is released, so a removal in the meantime does not destroy it under them. The
 * estimator is kept apart under its own mutex.
 */
#include "service/qos_manager.h"

#include <cstddef>
#include <cstring>
#include <new>

#include <lumo/init.h>

#include "foundations/service_trace.h"
#include "service/group_key_name.h"

namespace lumo {
namespace {

/// Makes the manager when the module is loaded, and empties it at the end.
struct ManagerLifetime {
  ManagerLifetime() { CQoSManager::GetInstance(); }
  ~ManagerLifetime() { CQoSManager::GetInstance().ReleaseAll(); }
};

const ManagerLifetime g_managerLifetime;

}  // namespace

bool CQoSManager::KeyOrder::operator()(const QoSGroupKey& a, const QoSGroupKey& b) const {
  // Every byte of the name counts, also those after a terminator, so equal names must be padded
  // alike to be one key.
  return std::memcmp(a.name, b.name, sizeof a.name) < 0;
}

CQoSManager& CQoSManager::GetInstance() {
  // Not on the heap, where it would stay behind when the module is unloaded.
  alignas(CQoSManager) static std::byte storage[sizeof(CQoSManager)];
  // A static is initialised once even when threads race for it, and as this one is only a
  // reference, no destructor runs at exit.
  static CQoSManager& instance = *new (storage) CQoSManager;
  return instance;
}

IQoSBandwidthController* CQoSManager::CreateBandwidthController(const QoSGroupKey& key,
                                                                ControllerFactory factory) {
  LUMOInit();
  const std::lock_guard lock(m_mapMutex);
  auto entry = m_controllers.find(key);
  if (entry == m_controllers.end()) {
    // The factory runs with m_mapMutex held, so two threads asking for the same key cannot both
    // make a controller. Its one reference goes to the map, and with the one added below a new
    // controller starts at two.
    entry = m_controllers.emplace(key, ControllerHandle(factory(key))).first;
    entry->second->AddReference();  // The one that its users hold together.
    entry->second->SetManualBandwidth(m_manualBandwidth);
  }
  // A controller that refuses the user stays in the map, so the key yields null until
  // DestroyBandwidthController takes it out.
  return entry->second->AddUser() ? entry->second.get() : nullptr;
}

void CQoSManager::DestroyBandwidthController(const QoSGroupKey& key,
                                             const IQoSBandwidthControllerCommon& controller) {
  std::unique_lock lock(m_mapMutex);
  const auto found = m_controllers.find(key);
  if (found == m_controllers.end() || found->second.get() != &controller) return;
  // The node leaves the map under the lock but is destroyed on return, after the unlock. The
  // release of the map's reference, which may be the last, therefore does not run under this lock.
  const auto entry = m_controllers.extract(found);
  lock.unlock();
}

void CQoSManager::ReleaseAll() {
  // Both locals are filled by swaps and destroyed on return, when the two locks are gone. A mutex
  // that cannot be had at once leaves its part as it was.
  decltype(m_controllers) controllers;
  std::shared_ptr<koviv2::BandwidthEstimator> estimator;

  // Windows ends a process's other threads first, so one that held a mutex would never give it up.
  if (const std::unique_lock lock(m_mapMutex, std::try_to_lock); lock) {
    controllers.swap(m_controllers);
  }
  if (const std::unique_lock lock(m_estimatorMutex, std::try_to_lock); lock) {
    estimator.swap(m_estimator);
  }
}

ControllerHandle CQoSManager::GetController(const QoSGroupKey& key) {
  const std::lock_guard lock(m_mapMutex);
  const auto entry = m_controllers.find(key);
  // The reference is added under the lock, while the map's own still keeps the controller alive.
  return entry != m_controllers.end() ? Retain(*entry->second) : nullptr;
}

ControllerHandle CQoSManager::FindQueriedController(const char* query, const QoSGroupKey& key) {
  ControllerHandle controller = GetController(key);
  if (!controller) {
    SERVICE_TRACE(
        Info, query << ", Can not find bandwidth controller with groupKey = " << GroupKeyName(key));
  }
  return controller;
}

void CQoSManager::GetNetworkMetrics(AggregateNetworkMetricStats& stats, const QoSGroupKey& key) {
  const auto controller = FindQueriedController("CQoSManager::GetNetworkMetrics", key);
  if (controller) controller->GetNetworkMetrics(stats);
}

bool CQoSManager::GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats,
                                      const QoSGroupKey& key) {
  const auto controller = FindQueriedController("CQoSManager::GetNetworkMetricsEx", key);
  return controller && controller->GetNetworkMetricsEx(nowMs, stats);
}

void CQoSManager::SetEmulatorBandwidth(uint64_t bandwidth, const QoSGroupKey& key) {
  SERVICE_TRACE(Info, "CQoSManager::SetEmulatorBandwidth, emulatorBandwidth=" << bandwidth);
  const auto controller = FindQueriedController("CQoSManager::SetEmulatorBandwidth", key);
  if (controller) controller->SetEmulatorBandwidth(bandwidth);
}

void CQoSManager::SetBandwidthEstimator(std::shared_ptr<koviv2::BandwidthEstimator> estimator) {
  {
    const std::lock_guard lock(m_estimatorMutex);
    // The previous estimator ends up in the parameter, so it is let go outside the lock.
    m_estimator.swap(estimator);
  }
  SERVICE_TRACE(Info, "CQoSManager::SetBandwidthEstimator, BandwidthEstimator Set");
}

std::shared_ptr<koviv2::BandwidthEstimator> CQoSManager::GetBandwidthEstimator() const {
  const std::lock_guard lock(m_estimatorMutex);
  return m_estimator;
}

void QoSGetNetworkMetrics(AggregateNetworkMetricStats& stats, QoSGroupKey& key) {
  CQoSManager::GetInstance().GetNetworkMetrics(stats, key);
}

bool QoSGetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats, QoSGroupKey& key) {
  return CQoSManager::GetInstance().GetNetworkMetricsEx(nowMs, stats, key);
}

void QoSSetEmulatorBandwidth(unsigned long long& bandwidth, QoSGroupKey& key) {
  CQoSManager::GetInstance().SetEmulatorBandwidth(bandwidth, key);
}

std::shared_ptr<koviv2::BandwidthEstimator> GetBandwidthEstimatorEx() {
  return CQoSManager::GetInstance().GetBandwidthEstimator();
}

}  // namespace lumo
