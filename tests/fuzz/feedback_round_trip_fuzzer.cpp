// Whatever arrives, the reader must find exactly the first arrivals in what the generator writes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "kovi/estimator/twcc_feedback_generator_impl.h"
#include "kovi/estimator/twcc_status_iterator.h"

namespace koviv2 {
namespace {

// Within these bounds the generator forgets nothing, so every arrival must be reported.
constexpr uint32_t kCapacity = 1024;
// Less than half of the 16-bit range, so which of two sequences is later stays clear across a
// wrap.
constexpr int32_t kSequenceSpan = 32767;
constexpr int32_t kTickSpan = 32760;

// Unlike assert, this also stops the run in builds with NDEBUG.
void require(bool condition) {
  if (!condition) std::abort();
}

class RoundTrip {
 public:
  // The draws follow the order in which the fields are declared, so moving a field changes what a
  // saved input means.
  explicit RoundTrip(FuzzedDataProvider& input)
      : m_input(input),
        m_firstSequence(input.ConsumeIntegral<uint16_t>()),
        m_firstTicks(input.ConsumeIntegral<uint32_t>()),
        m_repeats(input.ConsumeIntegralInRange<uint16_t>(1, 5)),
        m_capacity(input.ConsumeIntegralInRange<size_t>(36, 1500)) {}

  // One byte in 256 builds feedback midway. The second loop drains what is still pending, so the
  // last check can ask for the full number of repeats.
  void run() {
    for (uint32_t count = 0; count < kCapacity && m_input.remaining_bytes() != 0; ++count) {
      receive();
      if (m_input.ConsumeIntegral<uint8_t>() == UINT8_MAX) build();
    }
    while (m_generator->pendingCount() != 0) build();
    for (const auto& [sequence, arrival] : m_arrivals) require(arrival.timesReported >= m_repeats);
  }

 private:
  struct Arrival {
    uint32_t ticks;
    uint32_t timesReported;
  };

  /// The next value, a small step or anywhere in the span.
  int32_t move(int32_t value, int32_t span) {
    const auto step = m_input.ConsumeIntegral<int8_t>();
    // One step value is set aside for a jump. The others move by at most 127 and stop at the ends,
    // so 100 less 120 gives 0.
    if (step == INT8_MIN) return m_input.ConsumeIntegralInRange(0, span);
    return std::clamp(value + step, 0, span);
  }

  void receive() {
    m_sequenceOffset = move(m_sequenceOffset, kSequenceSpan);
    m_tickOffset = move(m_tickOffset, kTickSpan);
    const auto sequence = static_cast<uint16_t>(m_firstSequence + m_sequenceOffset);
    // Summed in 64 bits, as the start may lie near UINT32_MAX; the record keeps the low 32 bits.
    const uint64_t ticks = uint64_t{m_firstTicks} + m_tickOffset;
    m_generator->onPacketReceived(ticks * 250, sequence, 0);
    // A repeated sequence leaves the first record alone: 7 at tick 100 and again at 130 must be
    // reported at 100.
    m_arrivals.try_emplace(sequence, Arrival{static_cast<uint32_t>(ticks), 0});
  }

  void build() {
    if (m_generator->pendingCount() == 0) return;
    std::vector<uint8_t> bytes(m_capacity);
    const uint32_t size =
        m_generator->buildFeedback(bytes.data(), m_capacity, 1, 2, 0, m_repeats, 1);
    require(size != 0 && size <= m_capacity);
    // One build may hold several messages back to back; the loop counts on parse to move the
    // cursor past each.
    for (ReadCursor cursor(bytes.data(), size); cursor.remaining() != 0;) {
      require(bytes[cursor.position()] == 0x8F);
      const auto message = TwccFeedbackPacket::parse(cursor);
      require(message.has_value());
      for (TwccStatusIterator status(*message); !status.atEnd(); status.next()) {
        if (!status.current().isReceived()) continue;
        // at() throws for a sequence that never arrived, which ends the run as a failure.
        Arrival& arrival = m_arrivals.at(status.current().sequence);
        require(arrival.ticks == status.current().time);
        ++arrival.timesReported;
      }
    }
  }

  FuzzedDataProvider& m_input;
  uint16_t m_firstSequence;
  uint32_t m_firstTicks;
  uint16_t m_repeats;
  size_t m_capacity;
  int32_t m_sequenceOffset = 0;
  int32_t m_tickOffset = 0;
  std::unique_ptr<TwccFeedbackGenerator> m_generator =
      kovi::TwccFeedbackGeneratorImpl::create(kCapacity);
  std::map<uint16_t, Arrival> m_arrivals;
};

}  // namespace
}  // namespace koviv2

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  koviv2::RoundTrip(input).run();
  return 0;
}
