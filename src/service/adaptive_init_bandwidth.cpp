#include "service/adaptive_init_bandwidth.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <ozu/network_status.h>
#include <zu/result.h>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "service/feature_toggles.h"

namespace lumo {
namespace {

constexpr auto kGroup = ozuStore::OzuConfigGroup::Network;
constexpr const char* kNetworkTypeKey = "OzuNetworkType";
constexpr const char* kCountryCodeKey = "OzuCountryCode";
constexpr const char* kHistoryReadKey = "BandwidthHistoryRead";
constexpr const char* kHistoryToWriteKey = "BandwidthHistoryToWrite";

// Where the last suggestion came from.
constexpr const char* kSuggestionTypeKey = "BandwidthHistorySugestionType";
constexpr const char* kHistoryTypeName = "HistoryBasedInitBw";
constexpr const char* kLocationTypeName = "LocationAndNwBasedInitBw";

// A call is recorded once it has had time to settle, and then again and again.
constexpr int32_t kFirstRecordSec = 60;
constexpr int32_t kRecordIntervalSec = 120;
constexpr int32_t kNoTimer = 0;
constexpr uint32_t kRepeatUntilCancelled = 0;

/// The calls that are remembered for each network.
constexpr size_t kMaxHistoryLength = 12;
/// A suggestion is the median of this many of them.
constexpr size_t kMaxPicks = 3;

// The built-in starts, in bytes per second.
constexpr uint32_t kFastNetworkDefault = 128'000;
constexpr uint32_t kSlowNetworkDefault = 65'536;

constexpr float kPercent = 100;

// How the trace lines of three operations begin.
constexpr const char* kAdding = "CAdaptiveInitBandwidth:AddToBandwidthHistory, ";
constexpr const char* kLookingUp = "CAdaptiveInitBandwidth:LookupAndGetSuggestedInitBandwidth, ";
constexpr const char* kResetting = "CAdaptiveInitBandwidth::ResetBandwidthHistoryRecorderTimer(): ";

std::string PairText(BandwidthPair pair) {
  return "(reqBW,bw)=(" + std::to_string(pair.requested) + "," + std::to_string(pair.reached) + ")";
}

std::optional<std::string> NetworkName(const ConfigData& value) {
  if (!value.IsValid()) return std::nullopt;
  uint32_t type = 0;
  if (!value.CopyBufferTo(reinterpret_cast<char*>(&type), sizeof type)) {
    type = SaturateCast<uint32_t>(value.ToUint64());
  }
  return NetWorkTypeToString(static_cast<ozu::eNetworkStatus>(type));
}

/// Empty when there is none.
BandwidthPairs getBandwidthHistory(const NetworkHistory& history, const std::string& network) {
  const auto found = history.find(network);
  if (network.empty() || found == history.end() || found->second.empty()) return {};
  SERVICE_TRACE_BARE(Info,
                     "CAdaptiveInitBandwidth:getBandwidthHistory, Retrieved Bandwidth History from "
                     "internal map for Network:"
                         << network << " Size:" << found->second.size());
  return found->second;
}

/// What the oldest few calls reached that asked for at least `bound`.
std::vector<uint32_t> PickBandwidthsAtOrAbove(const BandwidthPairs& pairs, uint32_t bound) {
  std::vector<uint32_t> picks;
  for (const BandwidthPair& pair : pairs) {
    if (pair.requested >= bound && picks.size() < kMaxPicks) picks.push_back(pair.reached);
  }
  return picks;
}

/// The toggle is in bits per second.
void ReadBandwidthToggle(const ozuStore::OzuConfigHelper& store, Toggle toggle,
                         uint32_t& bandwidth) {
  const auto value = ReadToggle(store, toggle);
  if (value && value->ToInt() > 0) bandwidth = BitsToBytes(value->ToInt());
}

}  // namespace

CAdaptiveInitBandwidth::~CAdaptiveInitBandwidth() { StopRecording(); }

// Setting up

void CAdaptiveInitBandwidth::Configure(uint32_t callId) {
  m_store.SetCallId(callId);
  if (!IsToggleOn(m_store, Toggle::AdaptiveInitBandwidth)) return;
  InitDefaultBandwidthHistory();
  ConfigureParams();
  m_enabled = true;
  Subscribe();
  m_configured = true;
  ResetBandwidthHistoryRecorderTimer(kFirstRecordSec);
}

void CAdaptiveInitBandwidth::InitDefaultBandwidthHistory() {
  using enum ozu::eNetworkStatus;
  const auto startAt = [](ozu::eNetworkStatus type, uint32_t bandwidth) {
    return NetworkHistory::value_type{NetWorkTypeToString(type), {{.reached = bandwidth}}};
  };
  const NetworkHistory defaults = {
      startAt(Cellular4G, kFastNetworkDefault), startAt(Cellular5G, kFastNetworkDefault),
      startAt(Wifi, kFastNetworkDefault),       startAt(Cellular2G, kSlowNetworkDefault),
      startAt(Cellular3G, kSlowNetworkDefault),
  };
  const std::lock_guard lock(m_mutex);
  m_locationHistory = {{"IN", defaults}};
}

void CAdaptiveInitBandwidth::ConfigureParams() {
  const std::lock_guard lock(m_mutex);
  ReadBandwidthToggle(m_store, Toggle::AdaptiveMinBandwidthBps, m_minInitBandwidth);
  ReadBandwidthToggle(m_store, Toggle::AdaptiveSecondaryBandwidthBps, m_secondaryBandwidth);
  if (const auto slackPercent = ReadToggle(m_store, Toggle::AdaptiveSlackPercent)) {
    m_slackFactor = slackPercent->ToFloat() / kPercent;
  }
  SERVICE_TRACE(Info, "CAdaptiveInitBandwidth::Configure(): Enabled with params Min:"
                          << BytesToBits(m_minInitBandwidth)
                          << "bps, SecondaryBw:" << BytesToBits(m_secondaryBandwidth)
                          << "bps, Slack factor:" << m_slackFactor);
}

void CAdaptiveInitBandwidth::Subscribe() {
  m_store.SubscribeConfig(
      kNetworkTypeKey, [this](const auto& event) { OnNetworkTypeChanged(event); }, kGroup,
      /*thread=*/nullptr, /*deliverStored=*/true);
  m_store.SubscribeConfig(
      kHistoryReadKey, [this](const auto& event) { OnBandwidthHistoryRead(event); }, kGroup,
      /*thread=*/nullptr, /*deliverStored=*/true);
}

void CAdaptiveInitBandwidth::SetBandwidthCallback(BandwidthCallback callback) {
  const std::lock_guard lock(m_mutex);
  m_bandwidthCallback = std::move(callback);
}

// The timer

void CAdaptiveInitBandwidth::ResetBandwidthHistoryRecorderTimer(int32_t seconds) {
  const std::lock_guard lock(m_mutex);
  if (m_isStopped) return;
  m_recorderTimer.Cancel(/*wait=*/false);
  if (seconds == kNoTimer) {
    SERVICE_TRACE(Info, kResetting << "Cancelled the timer");
    return;
  }
  const int32_t result =
      m_recorderTimer.Schedule(this, CZuTimeValue(seconds, 0), kRepeatUntilCancelled);
  if (result == ZU_OK) {
    SERVICE_TRACE(Info, kResetting << "Rearming timer to " << seconds << "seconds");
  } else {
    SERVICE_TRACE(Error, kResetting << "Unable to Start BandwidthHistoryTimer : " << result);
  }
}

void CAdaptiveInitBandwidth::StopRecording() {
  if (!m_enabled) return;
  {
    const std::lock_guard lock(m_mutex);
    ResetBandwidthHistoryRecorderTimer(kNoTimer);
    m_isStopped = true;
  }
  m_recorderTimer.Cancel(/*wait=*/true);
}

void CAdaptiveInitBandwidth::OnTimer(CZuTimerWrapperID* timer) {
  if (timer != &m_recorderTimer) return;
  const bool isFirstExpiry = !m_timerFired.exchange(true);
  RecordBandwidthHistory(/*rearm=*/isFirstExpiry);
}

// Learning

void CAdaptiveInitBandwidth::RecordBandwidthHistory(bool rearm) {
  if (!m_enabled || !m_timerFired || !m_historyRead) return;
  const BandwidthPair pair = AskOwner();
  AddToBandwidthHistory(pair.reached, pair.requested);
  StoreHistory();
  if (rearm) ResetBandwidthHistoryRecorderTimer(kRecordIntervalSec);
}

BandwidthPair CAdaptiveInitBandwidth::AskOwner() {
  std::unique_lock lock(m_mutex);
  const BandwidthCallback callback = m_bandwidthCallback;
  lock.unlock();
  return callback ? callback() : BandwidthPair{};
}

void CAdaptiveInitBandwidth::AddToBandwidthHistory(uint32_t bandwidth,
                                                   uint32_t requestedBandwidth) {
  const BandwidthPair pair{.requested = requestedBandwidth, .reached = bandwidth};
  if (!m_enabled || !m_historyRead) {
    SERVICE_TRACE(Info, kAdding << PairText(pair) << " pair not added to history. Feature Enabled:"
                                << m_enabled.load()
                                << ", Bandwidth Read from storage:" << m_historyRead.load());
    return;
  }
  if (pair.requested == 0) return;

  const std::lock_guard lock(m_mutex);
  const auto network = FollowNetwork();
  if (!network) {
    SERVICE_TRACE(Info, kAdding << "Failed to add " << PairText(pair)
                                << " pair to history. No NetworkType set");
    return;
  }
  if (m_currentHistory.empty()) m_currentHistory = getBandwidthHistory(m_networkHistory, *network);

  if (!m_currentHistory.empty() && m_maxRequestedBandwidth != 0) {
    if (!SupersedesOwnPair(pair)) {
      SERVICE_TRACE_BARE(Info, kAdding << PairText(pair) << " pair not added to history");
      return;
    }
    m_currentHistory.pop_back();
  }
  AppendOwnPair(*network, pair);
}

/// A call that now asks for much less says little about what the network can do.
bool CAdaptiveInitBandwidth::SupersedesOwnPair(BandwidthPair pair) const {
  const BandwidthPair own = m_currentHistory.back();
  return pair.requested > Scale(m_maxRequestedBandwidth, m_slackFactor) ||
         (pair.requested == own.requested && pair.reached != own.reached);
}

void CAdaptiveInitBandwidth::AppendOwnPair(const std::string& network, BandwidthPair pair) {
  m_maxRequestedBandwidth = std::max(m_maxRequestedBandwidth, pair.requested);
  m_currentHistory.push_back(pair);
  if (m_currentHistory.size() > kMaxHistoryLength) m_currentHistory.erase(m_currentHistory.begin());

  if (network.empty()) {
    SERVICE_TRACE(Info, kAdding << "Failed to add " << PairText(pair) << " pair to history");
    return;
  }
  m_networkHistory[network] = m_currentHistory;
  SERVICE_TRACE(Info, kAdding << PairText(pair) << " pair added to history of len "
                              << m_currentHistory.size() << " for networkType:" << network);
}

// The network

void CAdaptiveInitBandwidth::RefreshNetworkContext() {
  m_currentHistory.clear();
  m_maxRequestedBandwidth = 0;
}

/// The store tells of a change some time after it shows it. A change that is seen first here takes
/// effect at once, or the old network's list would be filed under the new one's name.
std::optional<std::string> CAdaptiveInitBandwidth::FollowNetwork() {
  auto network = ReadNetworkType();
  if (network && network != m_currentNetwork) {
    RefreshNetworkContext();
    m_currentNetwork = network;
    m_sawChangeEarly = true;
  }
  return network;
}

void CAdaptiveInitBandwidth::OnNetworkTypeChanged(const ozuStore::OzuConfigEvent& event) {
  const auto network = NetworkName(event.value);
  const std::lock_guard lock(m_mutex);
  if (m_sawChangeEarly) {
    m_sawChangeEarly = network != m_currentNetwork;
    return;
  }
  RefreshNetworkContext();
  m_currentNetwork = network;
}

// The store

std::optional<std::string> CAdaptiveInitBandwidth::ReadNetworkType() const {
  return NetworkName(m_store.GetOzuConfig(kNetworkTypeKey, kGroup));
}

std::string CAdaptiveInitBandwidth::ReadCountryCode() const {
  const ConfigData country = m_store.GetOzuConfig(kCountryCodeKey, kGroup);
  return country.IsValid() ? country.ToString() : "";
}

void CAdaptiveInitBandwidth::WriteValue(const char* key, const std::string& text) {
  m_store.SetOzuConfig(key, ConfigData(text), kGroup, /*persist=*/false, /*silent=*/false);
}

void CAdaptiveInitBandwidth::OnBandwidthHistoryRead(const ozuStore::OzuConfigEvent& event) {
  if (m_historyRead) return;
  LoadBandwidthHistory(event.value.ToString());
  m_historyRead = true;
}

bool CAdaptiveInitBandwidth::LoadBandwidthHistory(const std::string& text) {
  const std::lock_guard lock(m_mutex);
  m_networkHistory.clear();
  RefreshNetworkContext();
  return parseNetworkBandwidthMapFromString(text, m_networkHistory, this);
}

bool CAdaptiveInitBandwidth::SerializeBandwidthHistory(std::string& text) {
  const std::lock_guard lock(m_mutex);
  return serializeNetworkBandwidthMapToString(m_networkHistory, text);
}

void CAdaptiveInitBandwidth::StoreHistory() {
  // Held until the text is in the store, so that an older one cannot land on a newer one.
  const std::lock_guard lock(m_mutex);
  std::string text;
  SerializeBandwidthHistory(text);
  WriteValue(kHistoryToWriteKey, text);
}

void CAdaptiveInitBandwidth::ClearBandwidthHistory() {
  const std::lock_guard lock(m_mutex);
  m_networkHistory.clear();
  RefreshNetworkContext();
  SERVICE_TRACE(Info,
                "CAdaptiveInitBandwidth:ClearBandwidthHistory, Cleared All Bandwidth History");
  StoreHistory();
}

// Suggesting

bool CAdaptiveInitBandwidth::LookupAndGetSuggestedInitBandwidth(uint32_t requestedBandwidth,
                                                                uint32_t& suggested) {
  suggested = 0;
  if (!m_enabled || !m_configured || !HasCallId(m_store)) return false;

  const std::lock_guard lock(m_mutex);
  m_store.RemoveOzuConfig(kSuggestionTypeKey, kGroup);
  const auto network = FollowNetwork();
  if (!network) {
    SERVICE_TRACE(Info, kLookingUp << "Failed to lookup for reqBW=("
                                   << BytesToBits(requestedBandwidth) << "bps. No NetworkType set");
    return false;
  }
  if (m_historyRead) suggested = SuggestFromHistory(*network, requestedBandwidth);
  if (suggested == 0) suggested = SuggestFromLocation(*network, requestedBandwidth);
  return suggested != 0;
}

uint32_t CAdaptiveInitBandwidth::SuggestFromHistory(const std::string& network,
                                                    uint32_t requested) {
  const BandwidthPairs pairs = getBandwidthHistory(m_networkHistory, network);
  if (requested == 0 || pairs.empty()) return 0;
  m_currentHistory = pairs;

  std::vector<uint32_t> picks = PickBandwidthsAtOrAbove(pairs, requested);
  if (picks.empty()) picks = PickBandwidthsAtOrAbove(pairs, Scale(requested, m_slackFactor));
  if (picks.empty()) return 0;

  std::ranges::sort(picks);
  const uint32_t median = picks[picks.size() / 2];
  const uint32_t ceiling = std::max(requested, m_secondaryBandwidth);
  const uint32_t suggested = std::max(std::min(median, ceiling), m_minInitBandwidth);
  WriteValue(kSuggestionTypeKey, kHistoryTypeName);
  SERVICE_TRACE(Info, kLookingUp << "Requested bandwidth=" << BytesToBits(requested)
                                 << ", Suggested Init bandwidth=" << BytesToBits(suggested)
                                 << "bits/s from subset of len " << picks.size()
                                 << ". Overall history len " << pairs.size());
  return suggested;
}

uint32_t CAdaptiveInitBandwidth::SuggestFromLocation(const std::string& network,
                                                     uint32_t requested) {
  const std::string country = ReadCountryCode();
  const auto defaults = m_locationHistory.find(country);
  const BandwidthPairs pairs = defaults != m_locationHistory.end()
                                   ? getBandwidthHistory(defaults->second, network)
                                   : BandwidthPairs();
  if (pairs.empty()) {
    SERVICE_TRACE(Info, kLookingUp << "No Suggested Init bandwidth for Country:" << country
                                   << " Network:" << network
                                   << " for RequestedBW:" << BytesToBits(requested));
    return 0;
  }

  const uint32_t suggested = pairs.front().reached;
  WriteValue(kSuggestionTypeKey, kLocationTypeName);
  SERVICE_TRACE(Info, kLookingUp << "Suggested Init bandwidth=" << BytesToBits(suggested)
                                 << "bits/s for Country:" << country << " Network:" << network
                                 << " for RequestedBW:" << BytesToBits(requested));
  return suggested;
}

}  // namespace lumo
