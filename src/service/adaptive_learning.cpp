// How a call's own pair enters the history of its network.

#include <algorithm>
#include <cstddef>
#include <string>

#include "foundations/arithmetic.h"
#include "foundations/service_trace.h"
#include "service/adaptive_init_bandwidth.h"

namespace lumo {
namespace {

/// The calls that are remembered for each network.
constexpr size_t kMaxHistoryLength = 12;

/// How the trace lines begin.
constexpr const char* kAdding = "CAdaptiveInitBandwidth:AddToBandwidthHistory, ";

std::string PairText(BandwidthPair pair) {
  return "(reqBW,bw)=(" + std::to_string(pair.requested) + "," + std::to_string(pair.reached) + ")";
}

}  // namespace

// Keeps at most one pair of this call at the end of a network's list. A maximum other than 0 marks
// the last pair as the call's own, so a newer pair replaces it; otherwise the pair is appended
// behind those of earlier calls.
void CAdaptiveInitBandwidth::AddToBandwidthHistory(uint32_t bandwidth,
                                                   uint32_t requestedBandwidth) {
  const BandwidthPair pair{.requested = requestedBandwidth, .reached = bandwidth};
  if (!m_enabled || !m_historyRead) {
    SERVICE_TRACE(Info, kAdding << PairText(pair) << " pair not added to history. Feature Enabled:"
                                << m_enabled.load()
                                << ", Bandwidth Read from storage:" << m_historyRead.load());
    return;
  }
  // A request of 0 would also leave the maximum at 0, and the pair could not be recognised later
  // as the call's own.
  if (pair.requested == 0) return;

  const std::lock_guard lock(m_mutex);
  const auto network = FollowNetwork();
  if (!network) {
    SERVICE_TRACE(Info, kAdding << "Failed to add " << PairText(pair)
                                << " pair to history. No NetworkType set");
    return;
  }
  // The working copy starts from what earlier calls left, unless a lookup has already filled it.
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
  // With a maximum of 1,000,000 and a factor of 0.8, a request of 900,000 replaces the pair and
  // one of 700,000 does not. The second test matters when the factor is 1 or more: a repeated
  // request is then not above the limit, but still brings in a new result. The list must not be
  // empty.
  return pair.requested > Scale(m_maxRequestedBandwidth, m_slackFactor) ||
         (pair.requested == own.requested && pair.reached != own.reached);
}

void CAdaptiveInitBandwidth::AppendOwnPair(const std::string& network, BandwidthPair pair) {
  // The maximum does not follow the requests down. After 1,000,000 and 900,000 the limit stays at
  // 800,000, so 750,000 is refused; measured against the last pair it would pass, and the list
  // could creep lower step by step.
  m_maxRequestedBandwidth = std::max(m_maxRequestedBandwidth, pair.requested);
  m_currentHistory.push_back(pair);
  // The oldest call makes room, and the call's own pair stays at the end.
  if (m_currentHistory.size() > kMaxHistoryLength) m_currentHistory.erase(m_currentHistory.begin());

  if (network.empty()) {
    SERVICE_TRACE(Info, kAdding << "Failed to add " << PairText(pair) << " pair to history");
    return;
  }
  // The whole list is replaced, which also removes the own pair that was superseded.
  m_networkHistory[network] = m_currentHistory;
  SERVICE_TRACE(Info, kAdding << PairText(pair) << " pair added to history of len "
                              << m_currentHistory.size() << " for networkType:" << network);
}

}  // namespace lumo
