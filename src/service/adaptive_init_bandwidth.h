#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <ozu/config_store.h>
#include <zu/timer.h>

#include "service/bandwidth_history.h"

namespace lumo {

/// Learns, for each type of network, what bandwidth a call reached for what it asked for, keeps
/// that in the configuration store, and suggests where the next call should start. Each call leaves
/// one pair for each network that it was on. Bandwidths are in bytes per second.
///
/// Any thread may use it. Its mutex is a leaf: the owner is called outside it.
class CAdaptiveInitBandwidth final : public CZuTimerWrapperIDSink {
 public:
  using BandwidthCallback = std::function<BandwidthPair()>;

  void OnTimer(CZuTimerWrapperID* timer) override;
  ~CAdaptiveInitBandwidth() override;

  /// Adds what the owner reports now, and stores the history. Does nothing until the history has
  /// been read and the call is a minute old.
  void RecordBandwidthHistory(bool rearm);

  bool SerializeBandwidthHistory(std::string& text);
  bool LoadBandwidthHistory(const std::string& text);
  void AddToBandwidthHistory(uint32_t bandwidth, uint32_t requestedBandwidth);

  /// Empties the stored history too.
  void ClearBandwidthHistory();

  /// `suggested` is 0 when the answer is false.
  bool LookupAndGetSuggestedInitBandwidth(uint32_t requestedBandwidth, uint32_t& suggested);

  /// Call it once. The object stays disabled unless the call's feature toggle is on.
  void Configure(uint32_t callId);

  void SetBandwidthCallback(BandwidthCallback callback);

  /// Ends the timer for good, and waits for an expiry that is under way, which calls the owner: the
  /// caller must hold no lock that the owner's callback takes.
  void StopRecording();

 private:
  static constexpr auto kGroup = ozuStore::OzuConfigGroup::Network;

  void ConfigureParams();
  void InitDefaultBandwidthHistory();
  void Subscribe();
  void OnNetworkTypeChanged(const ozuStore::OzuConfigEvent& event);
  void OnBandwidthHistoryRead(const ozuStore::OzuConfigEvent& event);
  void ResetBandwidthHistoryRecorderTimer(int32_t seconds);
  BandwidthPair AskOwner();
  void StoreHistory();

  std::optional<std::string> ReadNetworkType() const;
  std::string ReadCountryCode() const;
  void WriteValue(const char* key, const std::string& text);

  // These run under the mutex.
  void RefreshNetworkContext();
  std::optional<std::string> FollowNetwork();
  bool SupersedesOwnPair(BandwidthPair pair) const;
  void AppendOwnPair(const std::string& network, BandwidthPair pair);
  uint32_t SuggestFromHistory(const std::string& network, uint32_t requested);
  uint32_t SuggestFromLocation(const std::string& network, uint32_t requested);

  std::atomic<bool> m_enabled = false;
  std::atomic<bool> m_configured = false;
  std::atomic<bool> m_historyRead = false;
  std::atomic<bool> m_timerFired = false;

  std::recursive_mutex m_mutex;

  // Feature toggles may replace these three.
  /// No suggestion from the history is lower.
  uint32_t m_minInitBandwidth = 65'536;
  /// Nor is one higher than both this and the request.
  uint32_t m_secondaryBandwidth = 320'000;
  /// A request this close to another counts as much the same.
  float m_slackFactor = 0.8f;

  NetworkHistory m_networkHistory;
  std::map<std::string, NetworkHistory> m_locationHistory;  ///< The defaults, by country code.
  BandwidthCallback m_bandwidthCallback;
  bool m_isStopped = false;

  // This call on its present network.
  std::optional<std::string> m_currentNetwork;
  BandwidthPairs m_currentHistory;
  uint32_t m_maxRequestedBandwidth = 0;  ///< Not 0 once the list ends in this call's own pair.
  bool m_sawChangeEarly = false;         ///< Before the store told of it.

  CZuTimerWrapperID m_recorderTimer;

  // What the store is told about where the last suggestion came from.
  const std::string m_locationTypeName = "LocationAndNwBasedInitBw";
  const std::string m_historyTypeName = "HistoryBasedInitBw";

  /// Last, so that its subscriptions end before anything that they use.
  ozuStore::OzuConfigHelper m_store{ozuStore::kNoCallId};
};

}  // namespace lumo
