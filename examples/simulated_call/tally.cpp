/*
 * Adds up what happened in a stretch of a call and derives its rates, losses and waits. The fields
 * hold plain sums, so stretches can be joined with += and the ratios are worked out only when
 * asked for. That keeps a row of several seconds correctly weighted, which averaging finished
 * ratios would not.
 */
#include "simulated_call/tally.h"

#include <algorithm>
#include <numeric>

#include "simulated_call/units.h"

namespace sim {
namespace {

// An empty stretch has ratio 0, which spares the callers a check.
double Ratio(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

double Kbps(uint64_t bytes, uint32_t seconds) {
  return Ratio(bytes * kBitsPerByte, seconds) / kBpsPerKbps;
}

}  // namespace

Tally& Tally::operator+=(const Tally& other) {
  seconds += other.seconds;
  capacityKbits += other.capacityKbits;
  estimateMillibits += other.estimateMillibits;
  // The other tally must have at least as many services as this one.
  for (size_t service = 0; service < sentBytes.size(); ++service) {
    for (size_t kind = 0; kind < kPacketKinds; ++kind) {
      sentBytes[service][kind] += other.sentBytes[service][kind];
    }
  }
  arrivedBytes += other.arrivedBytes;
  queueMs.insert(queueMs.end(), other.queueMs.begin(), other.queueMs.end());
  lostPackets += other.lostPackets;
  mediaPackets += other.mediaPackets;
  lostMediaPackets += other.lostMediaPackets;
  repairedMediaPackets += other.repairedMediaPackets;
  return *this;
}

double Tally::CapacityKbps() const { return Ratio(capacityKbits, seconds); }

double Tally::EstimateKbps() const {
  // A rate in bit/s, added once a millisecond, sums to millibits: 1,000,000 bit/s over one second
  // gives 1,000,000,000, and the first division brings that back to bits per second.
  return Ratio(estimateMillibits, seconds) / kMsPerSec / kBpsPerKbps;
}

double Tally::SentKbps() const {
  uint64_t bytes = 0;
  for (const auto& byKind : sentBytes) bytes = std::accumulate(byKind.begin(), byKind.end(), bytes);
  return Kbps(bytes, seconds);
}

double Tally::SentKbps(size_t service, PacketKind kind) const {
  return Kbps(sentBytes[service][static_cast<size_t>(kind)], seconds);
}

double Tally::Utilisation() const {
  return Ratio(arrivedBytes * kBitsPerByte, capacityKbits * kBpsPerKbps);
}

uint32_t Tally::QueueMs(uint32_t percentile) const {
  if (queueMs.empty()) return 0;
  // A copy, since nth_element reorders what it works on.
  std::vector<uint32_t> waits = queueMs;
  // The index is rounded down: with 10 waits, percentile 95 gives 9 * 95 / 100 = 8, the ninth
  // smallest.
  const auto rank = waits.begin() + static_cast<ptrdiff_t>((waits.size() - 1) * percentile / 100);
  std::nth_element(waits.begin(), rank, waits.end());
  return *rank;
}

// There is one wait for each packet sent, so their number serves as the packet count.
double Tally::Loss() const { return Ratio(lostPackets, queueMs.size()); }

/// A repair may belong to a loss from before the stretch.
double Tally::ResidualLoss() const {
  // The min keeps the unsigned difference from wrapping: 2 losses and 3 repairs leave 0.
  return Ratio(lostMediaPackets - std::min(repairedMediaPackets, lostMediaPackets), mediaPackets);
}

}  // namespace sim
