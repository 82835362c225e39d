/*
 * Feeds made-up delay, round-trip and loss records to the congestion detectors and checks the
 * state they reach. It goes from smoothing filters and delay trends through loss scoring, the
 * z-test and its reference windows to the regression and the buffer bloat monitor. Many state
 * changes need a run of consistent samples, so the run lengths are exact and one sample more or
 * less shows up as a failure. Time moves only when a test advances the tick, and state carries
 * over between calls on the same monitor.
 */
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "measurement/buffer_bloat_monitor.h"
#include "measurement/loss_rate_monitor.h"
#include "measurement/qdelay_monitor.h"
#include "measurement/rtt_monitor.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;

/// Every scenario crosses the wrap of the tick.
constexpr uint32_t kStartMs = UINT32_MAX - 600;

TEST(DelayFilter, FollowsARiseSlowlyAndASpikesFallFast) {
  // A braced list evaluates its calls from left to right, which fixes the order of the samples.
  // Fractions are kept between calls but dropped from the results: 100, 120.8, 136.84, 109.47. On
  // a fall the spike filter weighs the new sample with 0.8, and 136.84 * 0.2 = 27.4.
  const auto run = [](IFilter&& filter) {
    return std::vector{filter.Filter(100), filter.Filter(204), filter.Filter(201),
                       filter.Filter(0)};
  };
  EXPECT_THAT(run(CEMAFilter(0.2f)), ElementsAre(100, 120, 136, 109));
  EXPECT_THAT(run(CSpikeEMAFilter(0.2f)), ElementsAre(100, 120, 136, 27));
}

TEST(DelayTrend, NeedsItsCountOfSamples) {
  const struct {
    int32_t first, step, samples;
    Trend trend;
  } cases[] = {
      {150, 0, 12, Trend::StuckHigh},
      {100, 0, 7, Trend::StuckLow},
      {101, 1, 7, Trend::Rising},
      {101, 1, 25, Trend::RisingStrongly},
      {140, 1, 14, Trend::RisingStrongly},
      {149, -1, 4, Trend::Falling},
      {149, -1, 13, Trend::FallingStrongly},
      {106, -1, 8, Trend::FallingStrongly},
  };
  for (const auto& c : cases) {
    CQDelayMonitor monitor;
    for (int32_t i = 0; i < c.samples; ++i) {
      // Checking before each update proves that the trend appears with the last sample and no
      // sooner.
      EXPECT_NE(monitor.TrendDetector().GetLastTrend(), c.trend) << c.first << " after " << i;
      monitor.Update(kStartMs + 100 * i, c.first + c.step * i);
    }
    EXPECT_EQ(monitor.TrendDetector().GetLastTrend(), c.trend) << c.first;
  }
}

TEST(DelayTrend, UsesItsAveragesForBoundsWithoutAnEnvelope) {
  CTripleMATrend trend;
  trend.SetEnvelope(nullptr);
  for (const int32_t value : {100, 200, 400, 800, 1600}) trend.AddSample(0, value);
  EXPECT_EQ(trend.GetLastTrend(), Trend::Rising);
  trend.AddSample(0, 3200);
  EXPECT_EQ(trend.GetLastTrend(), Trend::StuckHigh);
}

TEST(DelayTrend, FindsRecurringCongestionSoonerWithTheAdaptiveCount) {
  CQDelayMonitor monitor;
  monitor.TrendDetector().EnableAdaptiveCount();
  uint32_t nowMs = kStartMs;
  const auto samplesUntilCongestion = [&] {
    int samples = 0;
    // The 99 ends a run in which congestion does not show up.
    for (; samples < 99 && !monitor.IsCongestionHappen(); ++samples)
      monitor.Update(nowMs += 100, 256);
    monitor.TrendDetector().Reset();
    return samples;
  };
  // Recurring congestion takes 12, 8 and then 4 samples, after which the count starts over. The
  // run after these would need 8, but a pause of 6000 ms brings back the 12.
  for (const int expected : {12, 8, 4, 12}) EXPECT_EQ(samplesUntilCongestion(), expected);
  nowMs += 6000;
  EXPECT_EQ(samplesUntilCongestion(), 12);
}

TEST(DelayMonitors, AreAlleviatedOnlyAtALowDelay) {
  // The runs end around 100 for the queueing delay and around 140 for the round trip, which is its
  // minimum of 40 plus 100. Exactly 100 is still too high for the first, while exactly 140 is low
  // enough for the second.
  for (const int32_t excessMs : {-1, 0, 1}) {
    CQDelayMonitor qdelay;
    CRTTMonitor rtt;
    rtt.Update(0, 40);
    for (int32_t left = 20; left >= 0; --left) {
      qdelay.Update(0, 100 + excessMs + 20 * left);
      rtt.Update(0, 140 + excessMs + 20 * left);
    }
    EXPECT_EQ(qdelay.IsCongestionAlleviated(), excessMs < 0);
    EXPECT_EQ(rtt.IsCongestionAlleviated(), excessMs <= 0);
  }
}

TEST(RTTMonitor, BoundsFollowTheMinimumOfTheLastTwoPeriods) {
  // The lower bound is the minimum plus 100, the upper one twice the minimum but at least 300. At
  // 120'000 the 50 of the first period has dropped out, so the minimum is 250 and the bounds are
  // 350 and 500.
  const struct {
    uint32_t ms;
    int32_t rtt, lower, upper;
  } samples[] = {{0, 80, 180, 300},        {59'999, 50, 150, 300},   {60'000, 250, 150, 300},
                 {120'000, 400, 350, 500}, {180'000, 900, 500, 800}, {180'001, 20, 120, 300}};
  CRTTMonitor monitor;
  for (const auto& s : samples) {
    monitor.Update(kStartMs + s.ms, s.rtt);
    EXPECT_EQ(monitor.GetLowerBound(), s.lower) << s.ms;
    EXPECT_EQ(monitor.GetUpperBound(), s.upper) << s.ms;
  }
  // A bound set past the other one drags it along, so the two do not cross.
  monitor.SetLowerBound(700);
  EXPECT_EQ(monitor.GetUpperBound(), 700);
  monitor.SetUpperBound(250);
  EXPECT_EQ(monitor.GetLowerBound(), 250);
}

TEST(RTTRiseDetector, AsksForADrainFromASteepRiseUntilTheFallEnds) {
  struct Sample {
    uint32_t ms;
    int32_t rtt;
    bool drain;
  };
  // From 100, a jump to 195 asks for a drain, but 190 and 200 do not. The request ends more than
  // 1000 ms after the last fall, from 200 to 1201, or more than 60'000 ms after it began, from 100
  // to 60'101.
  const std::vector<Sample> cases[] = {
      {{0, 100, false}, {100, 195, true}, {200, 190, true}, {1200, 190, true}, {1201, 190, false}},
      {{0, 100, false}, {100, 195, true}, {60'100, 900, true}, {60'101, 900, false}},
      {{0, 100, false}, {100, 190, false}},
      {{0, 100, false}, {100, 200, false}},
      {{0, 5000, false}, {100, 5030, false}, {200, 5060, true}},
      {{0, 5000, false}, {2001, 6900, false}},
  };
  for (const auto& samples : cases) {
    CRTTRiseDetector detector;
    for (const Sample& s : samples) {
      detector.Update(kStartMs + s.ms, s.rtt);
      EXPECT_EQ(detector.IsDrainRequired(), s.drain) << s.rtt << " at " << s.ms;
    }
  }
}

class LossRateMonitor : public testing::Test {
 protected:
  /// Feeds records 250 ms apart, and spells the states: . INIT, a ALLEVIATED, i INCREASE and
  /// C CONGESTION.
  std::string Feed(int records, float lossRate, uint32_t recvRate = 160'000) {
    std::string states;
    for (int i = 0; i < records; ++i) {
      m_monitor.Update(m_nowMs += 250, lossRate, recvRate);
      // Indexing with the state relies on the enumerators running from 0 to 3 in the order INIT,
      // ALLEVIATED, INCREASE, CONGESTION.
      states += ".aiC"[m_monitor.GetState()];
    }
    return states;
  }

  void UseZTest(LossRateMonitorConfig config = {}) {
    config.mode = LossDetectorMode::ZTest;
    // A new monitor forgets the state and settings of the case before, while the tick runs on.
    m_monitor = {};
    m_monitor.SetConfig(config);
  }

  CLossRateMonitor m_monitor;
  uint32_t m_nowMs = kStartMs;
};

TEST_F(LossRateMonitor, ScoresRunsOfGoodAndLossyRecords) {
  EXPECT_EQ(Feed(6, 0.1f), "....aa");
  EXPECT_EQ(Feed(13, 0.2f), "aaaaaaiiiiiiC");
  // Each of the 13 records halves the remaining distance from 0.1 to 0.2, and 2^13 = 8192.
  EXPECT_FLOAT_EQ(m_monitor.GetAvgLossRate(), 0.2f - 0.1f / 8192);
  EXPECT_EQ(Feed(2, 0.07f), "ii");
  EXPECT_EQ(Feed(6, 0.04f), "iiiiia");
}

TEST_F(LossRateMonitor, FindsRecurringCongestionSoonerWhenInsensitive) {
  m_monitor.EnableInsensitive();
  for (const std::string states : {".....iiiiiiC", "...iiiiC", ".iiC", ".....iiiiiiC"}) {
    EXPECT_EQ(Feed(static_cast<int>(states.size()), 0.2f), states);
    m_monitor.Reset(BANDWIDTH_DOWN);
  }
  // Feed adds 250 before its first record, so the pause is exactly 6000 ms. It brings back the
  // twelve records where eight would have been next.
  m_nowMs += 6000 - 250;
  EXPECT_EQ(Feed(12, 0.2f), ".....iiiiiiC");
  m_monitor.Reset(BANDWIDTH_DOWN);
  Feed(5, 0);
  EXPECT_EQ(Feed(13, 0.2f), "aaaaaaiiiiiiC");
}

TEST_F(LossRateMonitor, ZTestJudgesFullWindowsAndFailingLongOnes) {
  const struct {
    float lossRate;
    uint32_t recvRate;
    std::string states;
  } cases[] = {
      {0, 160'000, "....aa"},     {0, 155'000, ".....a"},         {0, 1000, ".....a"},
      {0.5, 160'000, "..aaiiCC"}, {0.5, 16'000, "....aaaaiiiiC"}, {0.12f, 160'000, "....aaaaaaaaa"},
      {1, 160'000, ".aiC"},
  };
  for (const auto& c : cases) {
    UseZTest();
    EXPECT_EQ(Feed(static_cast<int>(c.states.size()), c.lossRate, c.recvRate), c.states)
        << c.lossRate << " at " << c.recvRate;
  }
  // This continues from the last case, which therefore has to end in congestion.
  EXPECT_EQ(Feed(4, 0), "CCCa");
}

TEST_F(LossRateMonitor, ZTestNoticesLossBelowTheThresholdOnAPathThatWasClean) {
  // A loss of 0.08 is below the threshold of 0.1 and stands out only against the clean records fed
  // first. With no reference, or one that expires after 1500 ms, nothing is noticed. A long age in
  // congestion keeps the state at C where it would otherwise return to a.
  const std::pair<LossRateMonitorConfig, const char*> cases[] = {
      {{}, "aaaaaaaiiiiCCCCa"},
      {{.refWindowMaxAgeCongestedMs = 60'000}, "aaaaaaaiiiiCCCCC"},
      {{.refWindowMaxAgeMs = 1500}, "aaaaaaaaaaaaaaaa"},
      {{.useReference = 0}, "aaaaaaaaaaaaaaaa"},
  };
  const test::TraceCapture trace(ZU_TRACE_INFO);
  for (const auto& [config, states] : cases) {
    UseZTest(config);
    Feed(21, 0);
    EXPECT_EQ(Feed(16, 0.08f), states);
  }
  // The current rate is 8 of 108 = 0.0740741, set against 0 of 500 in the reference.
  EXPECT_TRUE(trace.Has("pthreshold: 0.1, pcurr: 0.0740741, pref: 0, ncurr: 108, nref: 500"));
}

TEST_F(LossRateMonitor, ZTestKeepsItsEvidenceUnlessTheResetFollowsADowngrade) {
  for (const auto& [actedOn, states] : {std::pair{BANDWIDTH_UP, "C"}, {BANDWIDTH_DRAIN, "."}}) {
    UseZTest();
    EXPECT_EQ(Feed(6, 0.5), "..aaii");
    // One more record at this loss would bring congestion. It still does after UP, whereas after
    // DRAIN the judgement starts from nothing.
    m_monitor.Reset(actedOn);
    EXPECT_EQ(Feed(1, 0.5), states);
  }
}

TrafficWindow OneSecondOf(Traffic traffic, uint32_t startMs) {
  TrafficWindow window;
  // Assigning through the base reference sets just the Traffic part of the window.
  static_cast<Traffic&>(window) = traffic;
  window.age.start(startMs);
  window.lengthMs = 1000;
  return window;
}

TEST(ReferenceWindows, JudgeByTheBestThroughputAndLossThatAreNotTooOld) {
  // A window counts if it sent no more than the most that got through in a kept window, or if its
  // loss ratio is the lowest. In the third row 4000 got through, less than the 8000 sent, so 4000
  // + 2000 remain. In the last row 2000 counts for its loss of a half, and 1000 for staying within
  // the best throughput of 1000.
  const struct {
    Traffic window;
    float uncongestedBytes;
  } seconds[] = {
      {{4000, 0}, 4000},     // Sets both the best throughput and the lowest loss.
      {{2000, 1000}, 6000},  // Lossy, but within what the path has carried.
      {{8000, 4000}, 6000},  // Beyond it.
      {{1000, 250}, 3000},   // The first is gone, and the lowest loss is a quarter.
      {{2000, 1000}, 3000},  // In place of its like.
      {{3000, 2250}, 1000},  // The best throughput falls to 1000.
      {{1000, 750}, 3000},   // The lowest loss rises to a half.
  };
  CReferenceWindows reference;
  uint32_t nowMs = kStartMs;
  for (const auto& s : seconds) {
    reference.Add(nowMs + 1000, OneSecondOf(s.window, nowMs), 3000);
    nowMs += 1000;
    EXPECT_EQ(reference.Uncongested().sentBytes, s.uncongestedBytes) << "second " << &s - seconds;
  }
}

TEST(ReferenceWindows, DropEachByItsOwnAgeWhenTheTickHasGoneBack) {
  // Each window is a different bit of the sum.
  const struct {
    uint32_t startMs;
    float sentBytes, keptBytes;
  } windows[] = {{2000, 1, 1},  {3000, 2, 3},   {1500, 4, 5},
                 {2500, 8, 13}, {3600, 16, 25}, {4100, 32, 56}};
  CReferenceWindows reference;
  for (const auto& w : windows) {
    const uint32_t startMs = kStartMs + w.startMs;
    reference.Add(startMs + 1000, OneSecondOf({w.sentBytes, 0}, startMs), 3000);
    EXPECT_EQ(reference.Uncongested().sentBytes, w.keptBytes) << w.startMs;
  }
}

TEST(DelayRegression, FindsASlopeOnlyWhereNoiseCannotExplainIt) {
  // Between 10 and 30, a middle value of 21 still leaves the slope significant and 22 does not. A
  // step of 0 puts the samples at one time, where the slope has to be 0 instead of a division by
  // zero.
  const struct {
    std::vector<float> delays;
    int32_t stepMs;
    double slope;
    bool significant;
  } cases[] = {
      {{10, 20}, 100, 0, false},          {{10, 20, 30}, 100, 0.1, true},
      {{10, 22, 30}, 100, 0.1, false},    {{10, 21, 30}, 100, 0.1, true},
      {{30, 20, 10, 0}, 100, -0.1, true}, {{10, 10, 11}, 100, 0, true},
      {{10, 20, 30}, 0, 0, false},
  };
  for (const auto& c : cases) {
    CDelayRegression regression;
    int32_t timeMs = INT32_MAX - 150;
    for (const float delay : c.delays) {
      // In steps of 100 the time passes INT32_MAX at the second sample, and plain signed overflow
      // would be undefined.
      regression.Add({timeMs = WrappingAdd(timeMs, c.stepMs), delay});
    }
    EXPECT_NEAR(regression.Fit().slope, c.slope, 1e-9) << c.delays[1];
    EXPECT_EQ(regression.Fit().significant, c.significant) << c.delays[1];
  }

  CDelayRegression regression;
  for (int32_t i = 0; i < 23; ++i) regression.Add({i, 0});
  // The oldest sample is number 11, so the first eleven of the 23 have been let go.
  EXPECT_EQ(regression.Samples().front().timeMs, 11);
}

class BufferBloatMonitor : public testing::Test {
 protected:
  using State = CNetworkBufferBloatMonitor::State;

  State Feed(uint32_t delayMs, uint32_t afterMs = 100) {
    m_monitor.Update(m_nowMs += afterMs, {.qdelay = delayMs, .rtt = 50 + delayMs});
    return m_monitor.GetState();
  }

  void Congest() {
    // ASSERT_EQ needs a function that returns void, and its failure leaves just this helper.
    for (uint32_t ms = 20; ms <= 120; ms += 10) ASSERT_EQ(Feed(ms), State::Normal);
    ASSERT_EQ(Feed(130), State::Congested);
  }

  CNetworkBufferBloatMonitor m_monitor;
  uint32_t m_nowMs = kStartMs;
  test::TraceCapture m_trace{ZU_TRACE_INFO};
};

TEST_F(BufferBloatMonitor, FollowsADowngradeUntilTheQueueHasDrained) {
  // A reset without congestion must not trace anything, as the four lines expected below belong to
  // later steps.
  m_monitor.Reset();
  Congest();
  m_monitor.Reset();
  EXPECT_EQ(Feed(118), State::DowngradeStarted);
  // The limit is 0.9 * 130 = 117, so 118 is not yet a drain. The drain ends more than 1000 ms
  // after the delay of 60 at 1699: 2699 is too early, 2700 is enough.
  EXPECT_EQ(Feed(117), State::Draining);
  EXPECT_EQ(Feed(60, 900), State::Draining);
  EXPECT_EQ(Feed(60, 1000), State::Draining);
  EXPECT_EQ(Feed(60, 1), State::Normal);

  EXPECT_THAT(m_trace.Lines(), testing::SizeIs(4));
  // Ticks before the wrap print as negative numbers. The delay of 30 arrives at -401 and is
  // stamped 50 ms earlier, which equals the part of the round trip that is not queueing.
  EXPECT_TRUE(m_trace.Has("Update: congestion detected  {(-451, 30)(-351, 40)"));
  EXPECT_TRUE(m_trace.Has("(549, 130)}, min: 20 this="));
  EXPECT_TRUE(m_trace.Has("Downgrade started. Min delay: 20, Congestion Delay: 130"));
  EXPECT_TRUE(m_trace.Has("Start drain at 799, delay is 117 <= 0.9*130"));
  EXPECT_TRUE(m_trace.Has("Drain complete one second after 1699"));
}

TEST_F(BufferBloatMonitor, AsksForFourMoreDowngradesWhileTheQueueStands) {
  Congest();
  for (int i = 0; i < 4; ++i) {
    m_monitor.Reset();
    // A downgrade has 1000 ms to work; a millisecond later 130 is still above 117, and congestion
    // is reported again. After four such rounds the fifth reset leads straight to draining, which
    // ends the requests.
    EXPECT_EQ(Feed(130, 1000), State::DowngradeStarted);
    EXPECT_EQ(Feed(130, 1), State::Congested);
  }
  m_monitor.Reset();
  EXPECT_EQ(Feed(130), State::Draining);
  EXPECT_EQ(m_trace.Count("Slow drain. Delay is 130 > 0.9*130"), 4U);
}

TEST_F(BufferBloatMonitor, SeesThroughAReportedDelayThatWrapsOrSaturates) {
  // The delay is really 7000, as the round trip of 7050 less 50 shows. It is reported once as 447,
  // which is 7000 wrapped at 6553, and once as 6553, and the trace must show 7000 both times.
  for (const uint32_t reportedMs : {7000U - 6553, 6553U}) {
    m_monitor = {};
    m_monitor.SetDelayThreshold(6000);
    for (const uint32_t delayMs : {0, 1000, 3000, 5000}) EXPECT_EQ(Feed(delayMs), State::Normal);
    m_monitor.Update(m_nowMs += 100, {.qdelay = reportedMs, .rtt = 7050});
    EXPECT_EQ(m_monitor.GetState(), State::Congested) << reportedMs;
  }
  EXPECT_EQ(m_trace.Count(", 7000)}"), 2U);
}

}  // namespace
}  // namespace lumo
