// How the adaptive start is set up, and what drives it: its timer and the store.

#include "service/adaptive_init_bandwidth.h"

#include <utility>

#include <ozu/network_status.h>
#include <zu/result.h>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "service/feature_toggles.h"

namespace lumo {
namespace {

constexpr const char* kNetworkTypeKey = "OzuNetworkType";
constexpr const char* kCountryCodeKey = "OzuCountryCode";
constexpr const char* kHistoryReadKey = "BandwidthHistoryRead";
constexpr const char* kHistoryToWriteKey = "BandwidthHistoryToWrite";

// A call is recorded once it has had time to settle, and then again and again.
constexpr int32_t kFirstRecordSec = 60;
// Once the first expiry has recorded, the records fall about 60, 180 and 300 seconds after the
// setup, and so on.
constexpr int32_t kRecordIntervalSec = 120;
constexpr int32_t kNoTimer = 0;
constexpr uint32_t kRepeatUntilCancelled = 0;

constexpr float kPercent = 100;

/// How the timer's trace lines begin.
constexpr const char* kResetting = "CAdaptiveInitBandwidth::ResetBandwidthHistoryRecorderTimer(): ";

// The value is tried as a raw 32-bit buffer first, and as a number if that copy fails. Without a
// valid value there is no network, which callers treat differently from a network with a name.
std::optional<std::string> NetworkName(const ConfigData& value) {
  if (!value.IsValid()) return std::nullopt;
  uint32_t type = 0;
  if (!value.CopyBufferTo(reinterpret_cast<char*>(&type), sizeof type)) {
    type = SaturateCast<uint32_t>(value.ToUint64());
  }
  return NetWorkTypeToString(static_cast<ozu::eNetworkStatus>(type));
}

/// The toggle is in bits per second.
void ReadBandwidthToggle(const ozuStore::OzuConfigHelper& store, Toggle toggle,
                         uint32_t& bandwidth) {
  const auto value = ReadToggle(store, toggle);
  // A missing, zero or negative toggle leaves the built-in value in place. 8,000,000 bits per
  // second become 1,000,000 bytes.
  if (value && value->ToInt() > 0) bandwidth = BitsToBytes(value->ToInt());
}

}  // namespace

// An expiry uses the members, so it has to be over before they are destroyed.
CAdaptiveInitBandwidth::~CAdaptiveInitBandwidth() { StopRecording(); }

// Setting up

void CAdaptiveInitBandwidth::Configure(uint32_t callId) {
  // The toggles are read through the store, so it must know the call before the first of them is
  // asked for.
  m_store.SetCallId(callId);
  if (!IsToggleOn(m_store, Toggle::AdaptiveInitBandwidth)) return;
  InitDefaultBandwidthHistory();
  ConfigureParams();
  m_enabled = true;
  Subscribe();
  // Lookups wait for this flag, so none is answered before the parameters, the defaults and the
  // subscriptions are in place.
  m_configured = true;
  ResetBandwidthHistoryRecorderTimer(kFirstRecordSec);
}

void CAdaptiveInitBandwidth::ConfigureParams() {
  const std::lock_guard lock(m_mutex);
  ReadBandwidthToggle(m_store, Toggle::AdaptiveMinBandwidthBps, m_minInitBandwidth);
  ReadBandwidthToggle(m_store, Toggle::AdaptiveSecondaryBandwidthBps, m_secondaryBandwidth);
  if (const auto slackPercent = ReadToggle(m_store, Toggle::AdaptiveSlackPercent)) {
    // A toggle of 80 becomes a factor of 0.8.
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
  // Once recording has stopped, an expiry still under way cannot arm the timer again.
  if (m_isStopped) return;
  // It must not wait here: the mutex is held, which a running expiry may need, and the caller may
  // be that expiry itself.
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
  // Without the feature the timer was never armed.
  if (!m_enabled) return;
  {
    const std::lock_guard lock(m_mutex);
    // This has to come before the flag is set, since it does nothing once recording is stopped. It
    // locks the mutex a second time, which is why the mutex is recursive.
    ResetBandwidthHistoryRecorderTimer(kNoTimer);
    m_isStopped = true;
  }
  // The wait is outside the lock, because the expiry takes the mutex to reach the owner's callback
  // and the two would block each other.
  m_recorderTimer.Cancel(/*wait=*/true);
}

void CAdaptiveInitBandwidth::OnTimer(CZuTimerWrapperID* timer) {
  if (timer != &m_recorderTimer) return;
  // The exchange lets just one expiry see itself as the first, so the change to the longer
  // interval is asked for once. It also opens the way for records, which are refused until the
  // flag is set.
  const bool isFirstExpiry = !m_timerFired.exchange(true);
  RecordBandwidthHistory(/*rearm=*/isFirstExpiry);
}

void CAdaptiveInitBandwidth::RecordBandwidthHistory(bool rearm) {
  if (!m_enabled || !m_timerFired || !m_historyRead) return;
  const BandwidthPair pair = AskOwner();
  AddToBandwidthHistory(pair.reached, pair.requested);
  StoreHistory();
  if (rearm) ResetBandwidthHistoryRecorderTimer(kRecordIntervalSec);
}

BandwidthPair CAdaptiveInitBandwidth::AskOwner() {
  std::unique_lock lock(m_mutex);
  // The copy lets the callback run without the mutex, so the owner may take its own locks or call
  // back into this object, and it outlives a replacement made meanwhile.
  const BandwidthCallback callback = m_bandwidthCallback;
  lock.unlock();
  return callback ? callback() : BandwidthPair{};
}

// The network

void CAdaptiveInitBandwidth::RefreshNetworkContext() {
  // Only the working copy goes; the lists filed by network stay. With the maximum back at 0, the
  // next pair is appended as a new one instead of replacing the last.
  m_currentHistory.clear();
  m_maxRequestedBandwidth = 0;
}

/// The store tells of a change some time after it shows it. A change that is seen first here takes
/// effect at once, or the old network's list would be filed under the new one's name.
std::optional<std::string> CAdaptiveInitBandwidth::FollowNetwork() {
  auto network = ReadNetworkType();
  // An unknown network changes nothing, so a short gap in the store's knowledge does not cost the
  // call its own pair.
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
    // Events that were already on their way may tell of older networks. If a lookup has moved from
    // Wi-Fi to 4G, a late Wi-Fi event is ignored and the flag stays; the 4G event then clears it,
    // and later events count again.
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
  // Only the first history is taken. Loading another would wipe out the pairs that this call has
  // added since.
  if (m_historyRead) return;
  LoadBandwidthHistory(event.value.ToString());
  // Set after the load, so that no pair is added to lists that the load is about to clear. It is
  // set whatever the load returns, which lets a call without a usable history start one.
  m_historyRead = true;
}

bool CAdaptiveInitBandwidth::LoadBandwidthHistory(const std::string& text) {
  const std::lock_guard lock(m_mutex);
  m_networkHistory.clear();
  // The working copy belongs to the lists just cleared. If it stayed, the next pair would file it
  // over what is loaded here.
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
  // This locks the mutex again on the same thread, which the recursive mutex allows.
  SerializeBandwidthHistory(text);
  WriteValue(kHistoryToWriteKey, text);
}

void CAdaptiveInitBandwidth::ClearBandwidthHistory() {
  const std::lock_guard lock(m_mutex);
  m_networkHistory.clear();
  // Without this, the next pair would bring the cleared list back from the working copy.
  RefreshNetworkContext();
  SERVICE_TRACE(Info,
                "CAdaptiveInitBandwidth:ClearBandwidthHistory, Cleared All Bandwidth History");
  StoreHistory();
}

}  // namespace lumo
