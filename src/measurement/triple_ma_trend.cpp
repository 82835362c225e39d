/*
 * Turns a stream of samples into a trend. Each sample first moves the three averages, whose order
 * lengthens or turns the run of one direction, and is then counted as above, between or below the
 * bounds. The trend is read from those counts and, failing that, from the run. With the adaptive
 * count on, a reset during congestion lowers the number of samples that the next congestion needs,
 * and time or an easing trend restores it.
 */
#include "measurement/triple_ma_trend.h"

#include <algorithm>

#include "foundations/arithmetic.h"
#include "foundations/trace.h"
#include "measurement/ema_filter.h"

namespace lumo {
namespace {

// The weight of a new sample in each average.
constexpr float kFastWeight = 0.4f;
constexpr float kMediumWeight = 0.3f;
constexpr float kSlowWeight = 0.15f;

// The bounds without an envelope, relative to the middle average.
constexpr float kOwnLowerBound = 0.95f;
constexpr float kOwnUpperBound = 1.05f;

/// The adaptive count takes this many values in turn, the full count being the first.
constexpr int32_t kCountLevels = 3;

// Stopping at 0 keeps a long stay in one zone from becoming a debt that another zone must first
// pay off.
void CountDown(int64_t& count) { count = std::max<int64_t>(count - 1, 0); }

}  // namespace

void MATrend::Follow(int32_t value) {
  const auto sample = static_cast<float>(value);
  if (m_initialised) {
    m_fast = Blend(m_fast, sample, kFastWeight);
    m_medium = Blend(m_medium, sample, kMediumWeight);
    m_slow = Blend(m_slow, sample, kSlowWeight);
  } else {
    // Equal averages stand in neither order, so the first sample starts no run.
    m_fast = m_medium = m_slow = sample;
    m_initialised = true;
  }

  // After a first sample of 100, one of 200 gives averages of about 140, 130 and 115, which is a
  // rising order. A change of direction starts again at 1 or -1, while a mixed order leaves the
  // run as it is.
  if (m_fast > m_medium && m_medium > m_slow) {
    m_referContinues = std::max<int64_t>(m_referContinues, 0) + 1;
  } else if (m_fast < m_medium && m_medium < m_slow) {
    m_referContinues = std::min<int64_t>(m_referContinues, 0) - 1;
  }
}

float MATrend::MiddleAverage() const {
  // Clamping the medium average between the other two yields the median of the three: 120, 100 and
  // 110 give 110.
  return std::clamp(m_medium, std::min(m_fast, m_slow), std::max(m_fast, m_slow));
}

void CTripleMATrend::SetEnvelope(const IMAEnvelope* envelope) {
  if (envelope == nullptr) return;
  m_envelope = envelope;
  m_currentIncCount = FullIncCount();
  // The window is fixed here, unlike the bounds, which are asked for at each sample. A count of 8
  // gives 4,000 ms.
  m_restoreWindowMs = SaturateCast<uint32_t>(int64_t{m_currentIncCount} * kRestoreMsPerCount);
}

void CTripleMATrend::Reset() {
  m_referContinues = m_stuckHighCount = m_stuckMediumCount = m_stuckLowCount = 0;
  // This must come before the last trend is cleared, as it depends on it. The averages are kept;
  // only the evidence counted from them starts over.
  if (m_adaptiveCount && IsCongesting(m_lastTrend)) ReduceIncCount();
  m_lastTrend = Trend::None;
}

void CTripleMATrend::AddSample(uint32_t nowMs, int32_t value) {
  m_inst = value;
  Follow(value);
  const Bounds bounds = GetBounds();
  CountZones(bounds);
  // Judged before the count is restored, so a sample that ends the restore window is still
  // measured against the lowered count.
  m_lastTrend = GetTrend(bounds);
  if (m_adaptiveCount) RestoreIncCount(nowMs);
}

CTripleMATrend::Bounds CTripleMATrend::GetBounds() const {
  if (m_envelope != nullptr) return {m_envelope->GetLowerBound(), m_envelope->GetUpperBound()};
  const float middle = MiddleAverage();
  return {SaturateCast<int32_t>(middle * kOwnLowerBound),
          SaturateCast<int32_t>(middle * kOwnUpperBound)};
}

int32_t CTripleMATrend::FullIncCount() const {
  return m_envelope != nullptr ? m_envelope->GetIncTrendCount() : kDefaultTrendCount;
}

void CTripleMATrend::CountZones(Bounds bounds) {
  // A sample on the upper bound counts as high and one on the lower bound as low. Crossing to the
  // opposite side wipes out that side's count, while a sample in between only takes one off each.
  if (m_inst >= bounds.upper) {
    ++m_stuckHighCount;
    ++m_stuckMediumCount;
    m_stuckLowCount = 0;
  } else if (m_inst > bounds.lower) {
    CountDown(m_stuckHighCount);
    ++m_stuckMediumCount;
    CountDown(m_stuckLowCount);
  } else {
    m_stuckHighCount = 0;
    CountDown(m_stuckMediumCount);
    ++m_stuckLowCount;
  }
}

Trend CTripleMATrend::GetTrend(Bounds bounds) const {
  const int64_t incCount = m_adaptiveCount ? m_currentIncCount : FullIncCount();
  const int64_t decCount =
      m_envelope != nullptr ? m_envelope->GetDecTrendCount() : kDefaultTrendCount;
  LUMO_TRACE(Detail, "CTripleMATrend::GetTrend, m_referContinues = "
                         << m_referContinues << ", upperboundCnt = " << incCount
                         << ", lowerboundCnt = " << decCount << ", m_inst = " << m_inst
                         << ", upperboundVal = " << bounds.upper << ", lowerboundVal = "
                         << bounds.lower << ", m_stuckHighCount = " << m_stuckHighCount
                         << ", m_stuckMediumCount = " << m_stuckMediumCount
                         << ", m_stuckLowCount = " << m_stuckLowCount);

  // The zone counts go before the run, so a long stay outranks a direction. With both counts at 5,
  // the fifth high sample is enough, but a low stay needs six.
  if (m_stuckHighCount >= incCount) return Trend::StuckHigh;
  if (m_stuckMedium && m_stuckMediumCount >= 2 * incCount) return Trend::StuckHigh;
  if (m_stuckLowCount > decCount) return Trend::StuckLow;
  if (m_referContinues > 0) return RisingTrend(bounds, incCount);
  if (m_referContinues < 0) return FallingTrend(bounds, decCount);
  return Trend::None;
}

Trend CTripleMATrend::RisingTrend(Bounds bounds, int64_t incCount) const {
  const int64_t run = m_referContinues;
  // With a count of 5, a run of 6 is strong above the upper bound, and one of 10 is strong
  // anywhere from the lower bound up. From 2 on it is a plain rise.
  if (run > incCount && m_inst > bounds.upper) return Trend::RisingStrongly;
  if (m_inst < bounds.lower) return Trend::None;
  if (run >= 2 * incCount) return Trend::RisingStrongly;
  return run >= incCount / 2 ? Trend::Rising : Trend::None;
}

Trend CTripleMATrend::FallingTrend(Bounds bounds, int64_t decCount) const {
  const int64_t run = -m_referContinues;
  // A fall has no counterpart to the rise's check against the far bound: it counts even while the
  // samples are still high.
  if (run > decCount && m_inst < bounds.lower) return Trend::FallingStrongly;
  if (run >= 2 * decCount) return Trend::FallingStrongly;
  return run >= decCount / 2 ? Trend::Falling : Trend::None;
}

void CTripleMATrend::RestoreIncCount(uint32_t nowMs) {
  const int32_t fullCount = FullIncCount();
  // The unsigned difference stays right when the tick wraps around.
  if (IsEasing(m_lastTrend) || nowMs - m_reductionStartMs > m_restoreWindowMs) {
    m_currentIncCount = fullCount;
  }
  // Congestion at the full count opens a new series, and renews its start for as long as it lasts
  // at that count. Once a reset has lowered the count, the start stands still and the window runs
  // out.
  if (IsCongesting(m_lastTrend) && m_currentIncCount == fullCount) {
    m_reductionCount = 1;
    m_reductionStartMs = nowMs;
  }
}

void CTripleMATrend::ReduceIncCount() {
  if (m_reductionCount < kCountLevels) {
    // A full count of 9 has a step of 3: successive resets under congestion give 6, then 3, then 9
    // again. The step is at least 1, so the count never reaches 0.
    const int32_t step = std::max(FullIncCount() / kCountLevels, 1);
    m_currentIncCount = std::max(m_currentIncCount - step, step);
    ++m_reductionCount;
  } else {
    m_currentIncCount = FullIncCount();
  }
}

}  // namespace lumo
