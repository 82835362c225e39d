// Any bytes as feedback, amid packets sent, passes and queries, at any times.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "kovi/estimator/bandwidth_estimator_impl.h"

namespace koviv2 {
namespace {

constexpr uint32_t kLastMediaId = 9;

// Empty input draws false here, so it runs with the two flags alone. After a true, the other
// fields take unbounded values of their types, 0 and the maximum included.
BandwidthEstimatorSettings consumeSettings(FuzzedDataProvider& input) {
  BandwidthEstimatorSettings settings{.estimatorEnabled = 1, .lbeEnabled = 1};
  if (!input.ConsumeBool()) return settings;
  settings.feedbackSlackUs = input.ConsumeIntegral<uint64_t>();
  settings.initialBandwidthKbps = input.ConsumeIntegral<uint32_t>();
  settings.throughputTracker = input.ConsumeBool();
  settings.maxConsecLoss = input.ConsumeIntegral<int32_t>();
  settings.lossAccumWindowMs = input.ConsumeIntegral<uint32_t>();
  settings.weightedBackoff = input.ConsumeBool();
  settings.constRtt = input.ConsumeIntegral<uint32_t>();
  settings.peakDecayRatePerSec = input.ConsumeIntegral<uint32_t>();
  settings.clkSkewMarginUs = input.ConsumeIntegral<uint64_t>();
  return settings;
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& input)
      : m_input(input), m_estimator(BandwidthEstimatorImpl::create(consumeSettings(input))) {}

  void step() {
    // The pick itself takes a byte, so a step shortens the input even if its action draws nothing,
    // and the loop in the entry point ends.
    const auto action =
        m_input.PickValueInArray({&Session::send, &Session::feedBytes, &Session::feedMessage,
                                  &Session::wait, &Session::jump, &Session::switchStream});
    (this->*action)();
  }

 private:
  // Time and sequence move before each packet, so m_sequence ends as the last number sent, and
  // wraps from 65535 to 0. A count of 0 sends no packet but still reports bytes.
  void send() {
    const auto size = m_input.ConsumeIntegral<uint16_t>();
    const auto gapUs = m_input.ConsumeIntegral<uint16_t>();
    for (auto count = m_input.ConsumeIntegral<uint8_t>(); count != 0; --count) {
      m_estimator->onTwccPacketSent(m_mediaId, m_nowUs += gapUs, size, ++m_sequence, 0, 0);
    }
    m_estimator->onBytesSent(m_mediaId, m_nowUs, size);
  }

  // ConsumeBytes stops at the end of the input, so the vector may be shorter than the length
  // drawn, or empty.
  void feedBytes() { feed(m_input.ConsumeBytes<uint8_t>(m_input.ConsumeIntegral<uint16_t>())); }

  /// A sound frame around any statuses, on packets that were just sent.
  void feedMessage() {
    // The length field counts 32-bit words less one: 4 gives 20 bytes, of which 6 are filled from
    // the input, and 255 gives 1024. One byte holds it, so bytes[2] stays 0.
    const auto words = m_input.ConsumeIntegralInRange<uint8_t>(4, UINT8_MAX);
    // Up to 255 behind the last packet sent, modulo 65536: 10 less 20 gives 65526.
    const auto base = static_cast<uint16_t>(m_sequence - m_input.ConsumeIntegral<uint8_t>());
    std::vector<uint8_t> bytes(4 * (words + 1U));
    bytes[0] = 0x8F;
    bytes[1] = 205;
    bytes[3] = words;
    bytes[12] = static_cast<uint8_t>(base >> 8);
    bytes[13] = static_cast<uint8_t>(base);
    m_input.ConsumeData(&bytes[14], bytes.size() - 14);
    feed(bytes);
  }

  void wait() { m_nowUs += m_input.ConsumeIntegral<uint16_t>() * 100U; }

  // The clock may go back, and feedback after a jump may name packets that this stream never sent.
  void jump() {
    m_nowUs = m_input.ConsumeIntegral<uint64_t>();
    m_sequence = m_input.ConsumeIntegral<uint16_t>();
  }

  void switchStream() { m_mediaId = m_input.ConsumeIntegralInRange<uint32_t>(0, kLastMediaId); }

  void feed(const std::vector<uint8_t>& bytes) {
    m_estimator->onRtcpFeedback(m_mediaId, m_nowUs, bytes.data(),
                                static_cast<uint32_t>(bytes.size()));
    m_estimator->process(m_nowUs);

    EstimatorStatistics statistics;
    MediaEstimate estimate;
    m_estimator->getStatistics(statistics, m_nowUs);
    m_estimator->getMediaEstimate(estimate, m_mediaId, m_nowUs);
    // An rtt of 0 is taken to mean no estimate yet, and the bounds are not checked then.
    const bool isKnown = estimate.rtt != 0;
    // A stable estimate of 800 with an estimate of 1000 passes; 1200 with 1000, or a stable
    // estimate of 0, aborts.
    const bool isSane = estimate.stableEstimateKbps > 0 &&
                        estimate.stableEstimateKbps <= estimate.estimateKbps &&
                        estimate.estimateKbps <= 150'000 && statistics.loss5s <= 1;
    if (isKnown && !isSane) std::abort();
  }

  FuzzedDataProvider& m_input;
  std::unique_ptr<BandwidthEstimator> m_estimator;
  uint64_t m_nowUs = 1'000'000;
  uint32_t m_mediaId = 0;
  uint16_t m_sequence = 0;
};

}  // namespace
}  // namespace koviv2

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  koviv2::Session session(input);
  while (input.remaining_bytes() != 0) session.step();
  return 0;
}
