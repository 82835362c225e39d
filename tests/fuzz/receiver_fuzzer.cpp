// Any packets at any times into the receiver's feedback generator, amid its settings and queries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fuzzer/FuzzedDataProvider.h>

#include <lumo/feedback_generator.h>

namespace lumo {
namespace {

constexpr uint32_t kSources = 4;

class Receiver {
 public:
  explicit Receiver(FuzzedDataProvider& input)
      : m_input(input),
        m_generator(CreateFeedbackGenerator(
            input.ConsumeIntegralInRange<uint32_t>(0, 40), AdjustmentPolicy::ShiftDowngrade,
            input.ConsumeBool() ? ConnectionType::Udp : ConnectionType::Tcp)) {}

  void Step() {
    // Receive stands twice, for two chances in seven. The pick takes a byte, so Step shortens the
    // input and the loop in the entry point ends.
    const auto action = m_input.PickValueInArray(
        {&Receiver::Receive, &Receiver::Receive, &Receiver::ReceiveRun, &Receiver::Feedback,
         &Receiver::Ask, &Receiver::Configure, &Receiver::Jump});
    (this->*action)();
  }

 private:
  // Both ends count, so there are five sources, 0 to 4.
  uint32_t Source() { return m_input.ConsumeIntegralInRange<uint32_t>(0, kSources); }

  // The sequence is drawn afresh here and leaves m_sequence, the position of ReceiveRun, alone.
  void Receive() {
    const auto recvType = static_cast<PacketRecvType>(m_input.ConsumeIntegralInRange<int>(0, 5));
    m_generator->OnDataReceived(
        m_nowMs += m_input.ConsumeIntegral<uint8_t>(), Source(),
        m_input.ConsumeIntegral<uint16_t>(), m_input.ConsumeIntegral<uint32_t>(),
        m_input.ConsumeIntegral<uint32_t>(), m_input.ConsumeIntegral<uint32_t>(), recvType,
        m_input.ConsumeBool());
  }

  /// A run of packets in order, so that the statistics have something to work on.
  void ReceiveRun() {
    const uint32_t source = Source();
    const auto gapMs = m_input.ConsumeIntegral<uint8_t>();
    // With 1 the numbers have no gaps; with 3 they go 10, 13, 16, so two of three never arrive.
    const auto skip = m_input.ConsumeIntegralInRange<uint16_t>(1, 3);
    for (auto count = m_input.ConsumeIntegral<uint8_t>(); count != 0; --count) {
      m_nowMs += gapMs;
      // The position is shared by the sources, so a run may also open with a gap, and it wraps
      // from 65535 to 0.
      m_sequence = static_cast<uint16_t>(m_sequence + skip);
      // The clock times ten wraps in 32 bits; the second time lies up to 255 after the first.
      m_generator->OnDataReceived(m_nowMs, source, m_sequence, 1200, m_nowMs * 10,
                                  m_nowMs * 10 + m_input.ConsumeIntegral<uint8_t>(),
                                  PKT_RECV_NORMAL, true);
    }
  }

  void Feedback() {
    // Value-initialised, so fields that the call leaves alone hold no stray values when they are
    // checked.
    NetworkMetric metric{};
    m_generator->GetNetworkMetricFeedback(m_nowMs, &metric);
    for (const float ratio : {metric.lossRatio, metric.residualLossRatio, metric.mediaLossRatio}) {
      // Written as a negation so that NaN, which fails both comparisons, aborts too.
      if (!(ratio >= 0 && ratio <= 1)) std::abort();
    }
  }

  // The answers are not checked; the calls need only survive a window of any length, 0 included.
  void Ask() {
    float lost = 0;
    float received = 0;
    m_generator->GetAvgLossStat(m_nowMs, &lost, &received, m_input.ConsumeIntegral<uint32_t>(),
                                m_input.ConsumeBool() ? kAllSources : Source());
    uint32_t totalLost = 0;
    uint32_t totalReceived = 0;
    m_generator->GetTotalLossRecord(&totalLost, &totalReceived, Source());
  }

  void Configure() {
    // A setting may take the full 32-bit range, 0 and UINT32_MAX included, and may change between
    // packets.
    const auto value = m_input.ConsumeIntegral<uint32_t>();
    switch (m_input.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        m_generator->SetObserveInterval(value);
        break;
      case 1:
        m_generator->SetMaxPacketSize(value);
        break;
      default:
        m_generator->SetFeedbackInterval(value);
        break;
    }
  }

  // Unsigned addition wraps, so a large step sets the clock back: 1000 plus UINT32_MAX gives 999.
  void Jump() { m_nowMs += m_input.ConsumeIntegral<uint32_t>(); }

  FuzzedDataProvider& m_input;
  std::unique_ptr<IQoSFeedbackGenerator> m_generator;
  uint32_t m_nowMs = 0;
  uint16_t m_sequence = 0;
};

}  // namespace
}  // namespace lumo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  lumo::Receiver receiver(input);
  while (input.remaining_bytes() > 0) receiver.Step();
  return 0;
}
