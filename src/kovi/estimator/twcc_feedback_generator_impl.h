#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <kovi/twcc_feedback_generator.h>

#include "foundations/ring_buffer.h"
#include "kovi/estimator/twcc_feedback_builder.h"

namespace koviv2 {

struct TwccArrival {
  uint64_t arrivalUs = 0;
  int64_t sequence = 0;  ///< Unwrapped.
  /// The highest sequence up to and including this arrival, where a search for a higher one stops.
  int64_t highestSoFar = 0;
  uint32_t timesReported = 0;
  bool selected = false;  ///< For the feedback being built.
};

}  // namespace koviv2

namespace kovi {

/// Takes no lock, and allocates only when it is made.
class TwccFeedbackGeneratorImpl final : public koviv2::TwccFeedbackGenerator {
 public:
  /// A generator that holds up to `capacity` arrivals; null when memory cannot be had.
  static std::unique_ptr<TwccFeedbackGenerator> create(uint32_t capacity);

  explicit TwccFeedbackGeneratorImpl(uint32_t capacity);

  void onPacketReceived(uint64_t arrivalUs, uint16_t sequence, uint64_t tag) override;
  uint32_t buildFeedback(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                         uint32_t mediaSsrc, uint8_t feedbackCount, uint16_t maxRepeats,
                         uint64_t nowUs) override;
  uint32_t buildFeedbackDefault(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                                uint32_t mediaSsrc, uint8_t feedbackCount, uint64_t nowUs) override;
  void reset() override;
  uint64_t pendingCount() override { return m_pending; }
  uint32_t timeUntilNextFeedback(uint64_t nowUs) override;

 private:
  struct Selection {
    size_t arrivals = 0;
    bool complete = true;
  };

  koviv2::TwccArrival& oldestPending() { return m_arrivals[m_arrivals.size() - m_pending]; }

  template <typename Visit>
  void forEachPending(Visit visit) {
    for (size_t i = m_arrivals.size() - m_pending; i < m_arrivals.size(); ++i) visit(m_arrivals[i]);
  }

  int64_t unwrap(uint16_t sequence);
  bool hasArrived(int64_t sequence, uint64_t nowUs) const;
  bool expireBefore(int64_t sequence, uint64_t nowUs);

  int64_t oldestReportableSequence();
  Selection select(size_t budget, uint32_t repeats);
  Selection selectLeastReported(size_t budget, uint32_t repeats);
  uint32_t writeSelected(uint8_t* buffer, size_t capacity);
  void retireReported(uint32_t repeats);

  /// The last arrivals, in their order. The newest `m_pending` of them are still to be reported;
  /// the others stay to tell duplicates by.
  koviv2::RingBuffer<koviv2::TwccArrival> m_arrivals;
  size_t m_pending = 0;

  int64_t m_highestSequence = 0;
  bool m_hasSequence = false;
  uint64_t m_lastFeedbackUs = 0;  ///< 0 before the first.
  bool m_lastBuildIncomplete = false;
  koviv2::TwccFeedbackBuilder m_builder;
};

}  // namespace kovi
