#include "kovi/estimator/peak_valley_window.h"

#include <algorithm>

#include "kovi/estimator/units.h"

namespace bwe {
namespace {

/// The old level is believed when more valleys than this touched it.
constexpr uint32_t kOldLevelValleys = 2;

/// A valley below this share of the plateau lies before it, unless it is among the newest extrema.
constexpr double kPlateauShare = 0.9;
constexpr size_t kNewestFromPercent = 75;

// What a step looks like.
constexpr double kMinShareAtLevel = 0.5;
constexpr uint64_t kMaxRisingValleys = 10;
constexpr double kMaxRunRatio = 1.75;
constexpr double kShortestMeanRun = 0.5;

}  // namespace

PeakValleyWindow::PeakValleyWindow(const EstimatorConfig& config)
    : m_valleyMarginNs(config.valleyMarginNs),
      m_levelShiftNs(config.levelShiftNs),
      m_runFactor(config.runFactor),
      m_extrema(config.extremumWindow) {}

bool PeakValleyWindow::recordTurn(bool isPeak) {
  // The first extremum has nothing to be measured against, and stands for the base delay.
  const int64_t excessNs = m_extrema.empty()
                               ? int64_t{isPeak}
                               : std::max(m_middleNs, m_valleyMarginNs) - m_valleyMarginNs;
  record({isPeak, excessNs, m_runCount});
  return !isPeak && m_extrema.full() && m_newerLowValleys == 0 && m_lowValleys > kOldLevelValleys;
}

void PeakValleyWindow::record(const ExtremumRecord& extremum) {
  if (extremum.isLowValley()) {
    ++m_lowValleys;
    if (m_extrema.size() > half()) ++m_newerLowValleys;
  }
  if (m_extrema.full()) {
    if (m_lowValleys != 0 && m_extrema.front().isLowValley()) --m_lowValleys;
    if (m_newerLowValleys != 0 && m_extrema[half()].isLowValley()) --m_newerLowValleys;
  }
  m_extrema.push_back(extremum);
}

int64_t PeakValleyWindow::statistics() {
  const Plateau plateau = findPlateau();
  const bool isStep = plateau.levelNs >= m_levelShiftNs && isFlat(plateau) &&
                      roseQuickly(plateau) && waversAsBefore(plateau);
  m_extrema.clear();
  m_lowValleys = m_newerLowValleys = 0;
  return isStep ? plateau.levelNs : 0;
}

PeakValleyWindow::Plateau PeakValleyWindow::findPlateau() const {
  const size_t newestFrom = m_extrema.size() * kNewestFromPercent / koviv2::kPercent;
  Plateau plateau;
  int64_t lowestNs = m_extrema.back().excessNs;
  for (size_t i = m_extrema.size(); i-- > half();) {
    const ExtremumRecord& extremum = m_extrema[i];
    plateau.runCount += extremum.runCount;
    if (extremum.isPeak) continue;
    const bool isBelow =
        static_cast<double>(extremum.excessNs) < kPlateauShare * static_cast<double>(lowestNs);
    if (isBelow && i < newestFrom) break;
    plateau.start = i;
    lowestNs = std::min(lowestNs, extremum.excessNs);
  }
  plateau.levelNs = lowestNs + m_valleyMarginNs;
  return plateau;
}

bool PeakValleyWindow::isFlat(const Plateau& plateau) const {
  uint32_t valleys = 0;
  uint32_t atLevel = 0;
  for (size_t i = plateau.start; i < m_extrema.size(); ++i) {
    if (m_extrema[i].isPeak) continue;
    ++valleys;
    if (m_extrema[i].excessNs - plateau.levelNs < m_levelShiftNs) ++atLevel;
  }
  return atLevel > kMinShareAtLevel * std::max(valleys, 1U);
}

bool PeakValleyWindow::roseQuickly(const Plateau& plateau) const {
  int64_t oldLevelNs = m_extrema.front().excessNs;
  for (size_t i = 0; i < half(); ++i) {
    if (!m_extrema[i].isPeak) oldLevelNs = std::min(oldLevelNs, m_extrema[i].excessNs);
  }

  uint64_t valleys = 0;
  uint64_t packets = 0;
  for (size_t i = half(); i < plateau.start; ++i) {
    const ExtremumRecord& extremum = m_extrema[i];
    const bool isRaised = !extremum.isPeak && extremum.excessNs - oldLevelNs > m_levelShiftNs / 2;
    if (valleys == 0 && !isRaised) continue;
    if (!extremum.isPeak) ++valleys;
    packets += extremum.runCount;
  }
  valleys = std::max<uint64_t>(valleys, 1);
  return valleys < kMaxRisingValleys && packets < valleys * m_runFactor;
}

bool PeakValleyWindow::waversAsBefore(const Plateau& plateau) const {
  double oldRunCount = 0;
  for (size_t i = 0; i < half(); ++i) oldRunCount += m_extrema[i].runCount;
  const auto extrema = static_cast<double>(half());
  const double meanRun = static_cast<double>(plateau.runCount) / extrema;
  return oldRunCount / extrema / std::max(meanRun, kShortestMeanRun) < kMaxRunRatio;
}

}  // namespace bwe
