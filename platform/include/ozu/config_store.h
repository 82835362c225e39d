#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <zu/config_data.h>
#include <zu/export.h>

namespace ozuStore {

/// The call id of a helper that belongs to no call. It is a scope like any other.
inline constexpr uint32_t kNoCallId = 0xFFFFFFFF;

enum class OzuConfigGroup : int32_t {
  Metrics = 2,
  Network = 10,
};

enum class OzuFeatureToggleID : uint32_t {
  AdaptiveInitBandwidth = 196,
  AdaptiveMinBandwidthBps = 197,
  AdaptiveSecondaryBandwidthBps = 200,
  AdaptiveSlackPercent = 201,
  DisableBandwidthMetrics = 221,
  EnableBwEstimator = 263,
  EstimatorDrivesBandwidth = 272,
  EstimatorDrivesBandwidthAlternate = 273,
  EstimatorDrivesBandwidthOverTcp = 274,
  EstimatorInitialKbps = 275,
  ClockSkewMarginMs = 278,
  LossEstimatorEnable = 279,
  LossEstimatorThroughputTracker = 280,
  LossEstimatorVerboseLog = 281,
  LossEstimatorConstRttMs = 282,
  LossEstimatorPeakDecayPerSec = 283,
  LossEstimatorMaxConsecutiveLoss = 284,
  LossEstimatorAccumWindowMs = 285,
  LossEstimatorWeightedBackoff = 286,
};

struct OzuConfigEvent {
  std::string key;
  OzuConfigGroup group;
  ConfigData value;  ///< Not valid when the key was removed.
};

using OzuConfigCallback = std::function<void(const OzuConfigEvent&)>;

/// Access to the values and feature toggles of one call. Any thread may use it.
class ZU_API OzuConfigHelper {
 public:
  explicit OzuConfigHelper(uint32_t callId);
  OzuConfigHelper(const OzuConfigHelper&) = delete;
  OzuConfigHelper& operator=(const OzuConfigHelper&) = delete;

  /// Ends the subscriptions, and waits for a callback that is running on another thread.
  ~OzuConfigHelper();

  uint32_t GetCallId() const;

  /// The subscriptions move along to the new call.
  int32_t SetCallId(uint32_t callId);

  /// Not valid when nothing is stored.
  ConfigData GetOzuConfig(const std::string& key, OzuConfigGroup group) const;

  /// Writing only queues the notification of subscribers. The stand-in ignores the two flags.
  int32_t SetOzuConfig(const std::string& key, const ConfigData& value, OzuConfigGroup group,
                       bool persist, bool silent);
  int32_t RemoveOzuConfig(const std::string& key, OzuConfigGroup group);

  /// The callback runs on the store's thread, with no lock held, after every write of the key
  /// and, with `deliverStored`, for a value that is already there. The stand-in has no other
  /// thread to offer, and ignores `thread`.
  uint64_t SubscribeConfig(const std::string& key, OzuConfigCallback callback, OzuConfigGroup group,
                           void* thread, bool deliverStored);

  bool HaveFeatureToggle(OzuFeatureToggleID id) const;
  ConfigData GetFeatureToggle(OzuFeatureToggleID id) const;

 private:
  std::atomic<uint32_t> m_callId;
};

// The host's controls of the stand-in. The module itself uses none of them.

ZU_API void SetFeatureToggle(uint32_t callId, OzuFeatureToggleID id, const ConfigData& value);

/// Returns when every queued notification has been delivered, and those that they caused.
ZU_API void WaitForDeliveries();

/// Forgets all values and toggles, and tells no subscriber.
ZU_API void ClearStore();

}  // namespace ozuStore
