#include "kovi/estimator/twcc_feedback_generator_impl.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "kovi/estimator/try_make.h"
#include "kovi/estimator/units.h"

namespace kovi {
namespace {

using koviv2::since;
using koviv2::TwccArrival;

constexpr size_t kMaxFeedbackSize = 1250;
constexpr uint16_t kDefaultRepeats = 3;
constexpr uint32_t kMaxRepeats = 5;

/// Just inside what one receive delta can span.
constexpr int64_t kArrivalLifetimeUs = 8'190'000;

/// Sequences further apart than this have no order on the wire.
constexpr int64_t kMaxSequenceSpan = INT16_MAX;

/// The share of its arrivals that a feedback tries again with when they did not fit.
constexpr double kRetryShare = 0.75;

// Pacing. Late in the interval, a feedback goes out as soon as it can carry a fresh arrival.
constexpr int64_t kFeedbackIntervalUs = 250'000;
constexpr int64_t kEarliestFeedbackUs = 166'666;
constexpr uint64_t kFreshArrivalUs = 2000;
constexpr size_t kUrgentBacklog = 700;

bool hasExpired(const TwccArrival& arrival, uint64_t nowUs) {
  return since(arrival.arrivalUs, nowUs) > kArrivalLifetimeUs;
}

}  // namespace

std::unique_ptr<koviv2::TwccFeedbackGenerator> TwccFeedbackGeneratorImpl::create(
    uint32_t capacity) {
  return koviv2::tryMake<TwccFeedbackGeneratorImpl>(capacity);
}

TwccFeedbackGeneratorImpl::TwccFeedbackGeneratorImpl(uint32_t capacity)
    : m_arrivals(capacity), m_builder(kMaxFeedbackSize) {}

void TwccFeedbackGeneratorImpl::onPacketReceived(uint64_t arrivalUs, uint16_t sequence,
                                                 uint64_t /*tag*/) {
  const int64_t unwrapped = unwrap(sequence);
  if (hasArrived(unwrapped, arrivalUs) || !expireBefore(unwrapped, arrivalUs)) return;
  m_arrivals.push_back({arrivalUs, unwrapped, m_highestSequence});
  m_pending = std::min(m_pending + 1, m_arrivals.size());
}

int64_t TwccFeedbackGeneratorImpl::unwrap(uint16_t sequence) {
  if (!m_hasSequence) m_highestSequence = sequence;
  m_hasSequence = true;
  const int64_t unwrapped =
      m_highestSequence + lumo::WrappingDiff(sequence, static_cast<uint16_t>(m_highestSequence));
  m_highestSequence = std::max(m_highestSequence, unwrapped);
  return unwrapped;
}

bool TwccFeedbackGeneratorImpl::hasArrived(int64_t sequence, uint64_t nowUs) const {
  for (size_t i = m_arrivals.size(); i-- > 0 && m_arrivals[i].highestSoFar >= sequence;) {
    if (m_arrivals[i].sequence == sequence) return !hasExpired(m_arrivals[i], nowUs);
  }
  return false;
}

/// False for a straggler that is no newer than an arrival which it would make expire.
bool TwccFeedbackGeneratorImpl::expireBefore(int64_t sequence, uint64_t nowUs) {
  for (; m_pending != 0 && hasExpired(oldestPending(), nowUs); --m_pending) {
    if (sequence <= oldestPending().sequence) return false;
  }
  return true;
}

uint32_t TwccFeedbackGeneratorImpl::buildFeedback(uint8_t* buffer, uint64_t capacity,
                                                  uint32_t senderSsrc, uint32_t mediaSsrc,
                                                  uint8_t feedbackCount, uint16_t maxRepeats,
                                                  uint64_t nowUs) {
  if (m_pending == 0 || buffer == nullptr) return 0;
  const auto size = lumo::SaturateCast<size_t>(capacity);
  const uint32_t repeats = std::clamp<uint32_t>(maxRepeats, 1, kMaxRepeats);
  m_builder.setSenderSsrc(senderSsrc);
  m_builder.setMediaSsrc(mediaSsrc);
  m_builder.setFeedbackCount(feedbackCount);

  // The budget knows nothing of lost packets or of a second message, so it can be too high.
  uint32_t bytes = 0;
  for (size_t budget = koviv2::TwccFeedbackBuilder::maxPacketsForSize(size); budget != 0;) {
    const Selection selection = select(budget, repeats);
    bytes = writeSelected(buffer, size);
    if (bytes != 0) {
      forEachPending([](TwccArrival& arrival) { arrival.timesReported += arrival.selected; });
      m_lastFeedbackUs = nowUs;
      m_lastBuildIncomplete = !selection.complete;
      break;
    }
    budget = lumo::SaturateCast<size_t>(static_cast<double>(selection.arrivals) * kRetryShare);
  }
  retireReported(repeats);
  return bytes;
}

uint32_t TwccFeedbackGeneratorImpl::buildFeedbackDefault(uint8_t* buffer, uint64_t capacity,
                                                         uint32_t senderSsrc, uint32_t mediaSsrc,
                                                         uint8_t feedbackCount, uint64_t nowUs) {
  return buildFeedback(buffer, capacity, senderSsrc, mediaSsrc, feedbackCount, kDefaultRepeats,
                       nowUs);
}

int64_t TwccFeedbackGeneratorImpl::oldestReportableSequence() {
  int64_t newest = oldestPending().sequence;
  forEachPending([&](const TwccArrival& arrival) { newest = std::max(newest, arrival.sequence); });
  return newest - kMaxSequenceSpan;
}

TwccFeedbackGeneratorImpl::Selection TwccFeedbackGeneratorImpl::select(size_t budget,
                                                                       uint32_t repeats) {
  const int64_t oldestSequence = oldestReportableSequence();
  const bool allFit = budget >= m_pending;
  Selection selection;
  forEachPending([&](TwccArrival& arrival) {
    const bool reportable = arrival.sequence >= oldestSequence;
    if (!reportable) arrival.timesReported = repeats;
    arrival.selected = allFit && reportable;
    selection.arrivals += arrival.selected;
  });
  return allFit ? selection : selectLeastReported(budget, repeats);
}

TwccFeedbackGeneratorImpl::Selection TwccFeedbackGeneratorImpl::selectLeastReported(
    size_t budget, uint32_t repeats) {
  size_t selected = 0;
  uint32_t times = 0;
  for (; times < repeats && selected < budget; ++times) {
    forEachPending([&](TwccArrival& arrival) {
      if (arrival.timesReported != times || selected == budget) return;
      arrival.selected = true;
      ++selected;
    });
  }
  return {selected, times == repeats};
}

uint32_t TwccFeedbackGeneratorImpl::writeSelected(uint8_t* buffer, size_t capacity) {
  m_builder.clear();
  forEachPending([this](const TwccArrival& arrival) {
    if (!arrival.selected) return;
    m_builder.addPacket(static_cast<uint16_t>(arrival.sequence),
                        static_cast<uint32_t>(arrival.arrivalUs / koviv2::kUsPerTick));
  });
  return m_builder.serialize(buffer, capacity).bytes;
}

void TwccFeedbackGeneratorImpl::retireReported(uint32_t repeats) {
  while (m_pending != 0 && oldestPending().timesReported >= repeats) --m_pending;
}

void TwccFeedbackGeneratorImpl::reset() {
  m_arrivals.clear();
  m_pending = 0;
}

uint32_t TwccFeedbackGeneratorImpl::timeUntilNextFeedback(uint64_t nowUs) {
  if (m_pending == 0) return kFeedbackIntervalUs;
  if (m_lastBuildIncomplete || m_lastFeedbackUs == 0 || m_pending > kUrgentBacklog) return 0;

  const int64_t elapsedUs = since(m_lastFeedbackUs, nowUs);
  const bool hasFreshArrival = nowUs - m_arrivals.back().arrivalUs < kFreshArrivalUs;
  if (elapsedUs >= kEarliestFeedbackUs && hasFreshArrival) return 0;
  return lumo::SaturateCast<uint32_t>(lumo::SaturatingSub(kFeedbackIntervalUs, elapsedUs));
}

}  // namespace kovi
