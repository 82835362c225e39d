#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include <kovi/bandwidth_estimator.h>
#include <kovi/call.h>
#include <lumo/adjustment_policy.h>
#include <lumo/bandwidth_controller.h>
#include <lumo/evaluator_params.h>
#include <lumo/network_monitor.h>
#include <lumo/qos_options.h>

#include "service/controller_handle.h"

namespace lumo {

/// In bytes per second.
inline constexpr uint32_t kDefaultMaxBandwidth = 6'029'312;

/// The options that are read when a controller is initialised or a service is registered.
struct QoSSettings {
  NetworkMonitorThresholds thresholds;
  uint32_t minBandwidth = 0;
  AdjustmentPolicy policy = AdjustmentPolicy::ShiftDowngrade;
  kovi::CallType callType = kovi::CallType::UdpShift;
  uint8_t fastDrain = 0;
  BufferBloatMonitorParams bufferBloat;
  ProbingControlParams probing;
  InherentLossDetectParams inherentLoss;

  AdjustmentPolicy Policy(bool usePolicy) const {
    return usePolicy ? policy : AdjustmentPolicy::LossBased;
  }
  kovi::CallType CallType(bool usePolicy) const {
    return usePolicy ? callType : kovi::CallType::UdpLossBased;
  }
};

/// The one process-wide object of the module: the options, the controllers by key, and the shared
/// estimator. Any thread may use it.
class CQoSManager {
 public:
  /// Makes a controller that has one reference, which the map takes over.
  using ControllerFactory = IQoSBandwidthControllerCommon* (*)(const QoSGroupKey& key);

  /// The manager is emptied at exit but never destroyed, so a controller that the engine keeps
  /// beyond that can still use it.
  static CQoSManager& GetInstance();

  /// One more user of the key's controller, which `factory` makes when there is none. Null while
  /// that controller is closing. It connects the tracing too.
  IQoSBandwidthController* CreateBandwidthController(const QoSGroupKey& key,
                                                     ControllerFactory factory);

  /// Takes the controller out of the map, and releases the map's reference. Nothing when the key
  /// has another controller, as one made after the exit has for a controller from before it.
  void DestroyBandwidthController(const QoSGroupKey& key,
                                  const IQoSBandwidthControllerCommon& controller);

  /// Lets go of all controllers and the estimator, when the process exits or the module is
  /// unloaded.
  void ReleaseAll();

  /// Empty when the key has no controller.
  ControllerHandle GetController(const QoSGroupKey& key);

  void GetNetworkMetrics(AggregateNetworkMetricStats& stats, const QoSGroupKey& key);
  bool GetNetworkMetricsEx(uint32_t nowMs, NetworkMetricStatsEx& stats, const QoSGroupKey& key);
  void SetEmulatorBandwidth(uint64_t bandwidth, const QoSGroupKey& key);

  void SetBandwidthEstimator(std::shared_ptr<koviv2::BandwidthEstimator> estimator);
  std::shared_ptr<koviv2::BandwidthEstimator> GetBandwidthEstimator() const;

  int32_t SetOption(QoSOption option, const void* value, uint32_t size);
  int32_t GetOption(QoSOption option, void* value, uint32_t* size) const;

  QoSSettings GetSettings() const;

  // These take no lock, because every evaluation reads them. An initial bandwidth of 0 is none.
  uint32_t GetInitBandwidth() const { return m_initBandwidth; }
  uint32_t GetMaxBandwidth() const { return m_maxBandwidth; }

  static constexpr bool IsGlobalFlagSet() { return true; }

 private:
  struct KeyOrder {
    bool operator()(const QoSGroupKey& a, const QoSGroupKey& b) const;
  };

  CQoSManager() = default;

  ControllerHandle FindQueriedController(const char* query, const QoSGroupKey& key);

  /// Answers the value that was there.
  template <typename Value>
  Value Exchange(Value& setting, const Value& value);

  template <typename Value>
  int32_t SetFromPayload(void (CQoSManager::*setter)(Value), const void* payload, uint32_t size);

  int32_t SetAdjustmentPolicy(std::string_view name);
  void SetMaxLossRatio(float ratio);
  void SetMinBandwidth(uint32_t bandwidth);
  void SetBandwidth(uint32_t bandwidth);
  void SetInitBandwidth(uint32_t bandwidth);
  void SetMaxBandwidth(uint32_t bandwidth);
  void SetPairParamA(uint32_t value);
  void SetPairParamB(uint32_t value);
  void EnableKoviFastDrain(uint8_t enable);
  void EnableKoviBufferBloatMonitor(BufferBloatMonitorParams params);
  void EnableProbingControl(ProbingControlParams params);
  void EnableInherentLossDetectParams(InherentLossDetectParams params);

  /// Nothing that runs under it may wait for a controller's mutex or an allocator's.
  std::recursive_mutex m_mapMutex;
  std::map<QoSGroupKey, ControllerHandle, KeyOrder> m_controllers;
  uint32_t m_manualBandwidth = 0;

  mutable std::mutex m_estimatorMutex;
  std::shared_ptr<koviv2::BandwidthEstimator> m_estimator;

  mutable std::mutex m_settingsMutex;
  QoSSettings m_settings;
  std::atomic<uint32_t> m_initBandwidth = 0;
  std::atomic<uint32_t> m_maxBandwidth = kDefaultMaxBandwidth;
};

}  // namespace lumo
