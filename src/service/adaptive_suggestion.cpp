// Where a call should start: by the history of its network, or else by its country's defaults.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <ozu/network_status.h>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "service/adaptive_init_bandwidth.h"
#include "service/feature_toggles.h"

namespace lumo {
namespace {

/// Where the last suggestion came from.
constexpr const char* kSuggestionTypeKey = "BandwidthHistorySugestionType";

/// A suggestion is the median of this many earlier calls.
constexpr size_t kMaxPicks = 3;

// The built-in starts, in bytes per second.
constexpr uint32_t kFastNetworkDefault = 128'000;
constexpr uint32_t kSlowNetworkDefault = 65'536;

/// How the trace lines begin.
constexpr const char* kLookingUp = "CAdaptiveInitBandwidth:LookupAndGetSuggestedInitBandwidth, ";

/// What the oldest few calls reached that asked for at least `bound`.
std::vector<uint32_t> PickBandwidthsAtOrAbove(const BandwidthPairs& pairs, uint32_t bound) {
  std::vector<uint32_t> picks;
  for (const BandwidthPair& pair : pairs) {
    if (pair.requested >= bound && picks.size() < kMaxPicks) picks.push_back(pair.reached);
  }
  return picks;
}

}  // namespace

void CAdaptiveInitBandwidth::InitDefaultBandwidthHistory() {
  using enum ozu::eNetworkStatus;
  const auto startAt = [](ozu::eNetworkStatus type, uint32_t bandwidth) {
    // Only the reached bandwidth is given, as it is all that the location lookup reads.
    return NetworkHistory::value_type{NetWorkTypeToString(type), {{.reached = bandwidth}}};
  };
  const NetworkHistory defaults = {
      startAt(Cellular4G, kFastNetworkDefault), startAt(Cellular5G, kFastNetworkDefault),
      startAt(Wifi, kFastNetworkDefault),       startAt(Cellular2G, kSlowNetworkDefault),
      startAt(Cellular3G, kSlowNetworkDefault),
  };
  const std::lock_guard lock(m_mutex);
  // Any other country code finds no defaults, and neither does a network type that is not listed
  // above.
  m_locationHistory = {{"IN", defaults}};
}

bool CAdaptiveInitBandwidth::LookupAndGetSuggestedInitBandwidth(uint32_t requestedBandwidth,
                                                                uint32_t& suggested) {
  suggested = 0;
  if (!m_enabled || !m_configured || !HasCallId(m_store)) return false;

  const std::lock_guard lock(m_mutex);
  // Removed first, so that a lookup without a result does not leave the source of an earlier
  // suggestion in the store.
  m_store.RemoveOzuConfig(kSuggestionTypeKey, kGroup);
  // A change of network must be noticed before a list is chosen, and before the working copy is
  // filled below.
  const auto network = FollowNetwork();
  if (!network) {
    SERVICE_TRACE(Info, kLookingUp << "Failed to lookup for reqBW=("
                                   << BytesToBits(requestedBandwidth) << "bps. No NetworkType set");
    return false;
  }
  if (m_historyRead) suggested = SuggestFromHistory(*network, requestedBandwidth);
  // Zero stands for no suggestion, so the defaults step in when the history is unread, is empty or
  // holds no comparable request.
  if (suggested == 0) suggested = SuggestFromLocation(*network, requestedBandwidth);
  return suggested != 0;
}

uint32_t CAdaptiveInitBandwidth::SuggestFromHistory(const std::string& network,
                                                    uint32_t requested) {
  const BandwidthPairs pairs = getBandwidthHistory(m_networkHistory, network);
  if (requested == 0 || pairs.empty()) return 0;
  // The next pair that the call adds continues from this list. An own pair filed earlier is still
  // its last entry, so it can be replaced as before.
  m_currentHistory = pairs;

  std::vector<uint32_t> picks = PickBandwidthsAtOrAbove(pairs, requested);
  // Calls that asked for at least as much are preferred. Failing those, a request of 1,000,000
  // with a factor of 0.8 also accepts calls that asked for 800,000 or more.
  if (picks.empty()) picks = PickBandwidthsAtOrAbove(pairs, Scale(requested, m_slackFactor));
  if (picks.empty()) return 0;

  std::ranges::sort(picks);
  // Reached values of 250,000, 900,000 and 400,000 give 400,000. Of two picks this takes the
  // higher, and a single one stands for itself.
  const uint32_t median = picks[picks.size() / 2];
  const uint32_t ceiling = std::max(requested, m_secondaryBandwidth);
  // For a request of 200,000 and a secondary bandwidth of 320,000, a median of 500,000 is cut to
  // 320,000, and one of 40,000 is raised to the minimum of 65,536. The minimum is applied last, so
  // it wins if it lies above the ceiling.
  const uint32_t suggested = std::max(std::min(median, ceiling), m_minInitBandwidth);
  WriteValue(kSuggestionTypeKey, m_historyTypeName);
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
  // An unknown country and a network without a default both end in an empty list, and so in the
  // same answer.
  const BandwidthPairs pairs = defaults != m_locationHistory.end()
                                   ? getBandwidthHistory(defaults->second, network)
                                   : BandwidthPairs();
  if (pairs.empty()) {
    SERVICE_TRACE(Info, kLookingUp << "No Suggested Init bandwidth for Country:" << country
                                   << " Network:" << network
                                   << " for RequestedBW:" << BytesToBits(requested));
    return 0;
  }

  // The default is returned as it stands: the request appears only in the trace, and the floor and
  // ceiling of the history lookup do not apply.
  const uint32_t suggested = pairs.front().reached;
  WriteValue(kSuggestionTypeKey, m_locationTypeName);
  SERVICE_TRACE(Info, kLookingUp << "Suggested Init bandwidth=" << BytesToBits(suggested)
                                 << "bits/s for Country:" << country << " Network:" << network
                                 << " for RequestedBW:" << BytesToBits(requested));
  return suggested;
}

}  // namespace lumo
