/*
 * Plays the engine's part in the configuration store: tests write the network type, country and
 * history that a call reads, and read back what the call has written. Everything but the toggles
 * goes through the Network group under fixed keys.
 */
#pragma once

#include <cstdint>
#include <string>

#include <ozu/config_store.h>
#include <ozu/network_status.h>

namespace lumo::test {

/// The engine's side of the store, for a call whose adaptive start is switched on.
class NetworkStore {
 public:
  explicit NetworkStore(uint32_t callId) : m_store(callId) {
    SetToggle(ozuStore::OzuFeatureToggleID::AdaptiveInitBandwidth, "true");
  }

  // Toggles belong to one call, so the id of this store's call goes with them.
  void SetToggle(ozuStore::OzuFeatureToggleID id, const std::string& value) {
    SetFeatureToggle(m_store.GetCallId(), id, ConfigData(value));
  }

  void SetNetwork(ozu::eNetworkStatus type) {
    // Stored as the raw bytes of the enum, with an explicit size because they may contain zeros.
    // The other values are text.
    Write("OzuNetworkType", ConfigData(reinterpret_cast<const char*>(&type), sizeof type));
  }
  void SetCountry(const std::string& code) { Write("OzuCountryCode", ConfigData(code)); }
  void SetHistory(const std::string& text) { Write("BandwidthHistoryRead", ConfigData(text)); }

  std::string WrittenHistory() const { return Read("BandwidthHistoryToWrite"); }
  // The key must stay exactly as spelled here, or the read finds nothing.
  std::string SuggestionType() const { return Read("BandwidthHistorySugestionType"); }

 private:
  static constexpr auto kGroup = ozuStore::OzuConfigGroup::Network;

  void Write(const char* key, const ConfigData& value) {
    m_store.SetOzuConfig(key, value, kGroup, false, false);
  }
  std::string Read(const char* key) const { return m_store.GetOzuConfig(key, kGroup).ToString(); }

  ozuStore::OzuConfigHelper m_store;
};

}  // namespace lumo::test
