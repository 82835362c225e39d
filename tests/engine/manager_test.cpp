/*
 * Drives the library through its exported functions: options are set and read back, controllers
 * are created and released by group key, and an estimator and a feedback generator are used on
 * their own. Options and live controllers outlast a single call, so a test that sets options first
 * takes a DefaultOptionsGuard, and a test that creates controllers uses its own key names and
 * releases what it created. Where a return value can't tell two outcomes apart, the tests look at
 * what was left in a buffer or a struct, or at the captured trace.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <lumo/lumo.h>

#include "support/default_options.h"
#include "support/group_key.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using test::MakeGroupKey;

// Reads the policy into a buffer filled with '#' and cuts it to the size handed back. The byte
// just past that size must still be '#', so the getter has to report the exact length and write no
// terminator.
std::string PolicyName() {
  std::string name(64, '#');
  auto size = static_cast<uint32_t>(name.size());
  EXPECT_EQ(QoSGetOption(QOS_OPT_ADJUSTMENT_POLICY, name.data(), &size), 0);
  EXPECT_EQ(name[size], '#');
  return name.substr(0, size);
}

TEST(Options, TakeOnlyAValueOfTheirOwnSizeWhereverItLies) {
  const test::DefaultOptionsGuard guard;
  const struct {
    int32_t option;
    uint32_t size;  ///< 0 for an option that does not exist.
    bool isReadable = false;
  } cases[] = {{0, 0}, {1, 4, true}, {2, 4, true}, {4, 4},   {5, 4, true}, {6, 4},  {7, 4}, {8, 4},
               {9, 0}, {10, 1},      {11, 8},      {12, 16}, {13, 2},      {14, 0}, {-1, 0}};
  // The aligned array makes bytes + 1 certain to be misaligned. Its 18 characters leave 17 after
  // the first, just enough for the longest size tried.
  alignas(8) const char bytes[20] = "an unaligned value";
  for (const auto& c : cases) {
    const auto option = static_cast<QoSOption>(c.option);
    // Sizes run one past 16, the largest valid one. An option listed with size 0 matches none of
    // them and so has to refuse every call.
    for (uint32_t size = 1; size <= 17; ++size) {
      EXPECT_EQ(QoSSetOption(option, bytes + 1, size), size == c.size ? 0 : -1) << c.option;
    }
    EXPECT_EQ(QoSSetOption(option, nullptr, c.size), -1);

    // Zeroed, so that four bytes copied to read + 1 still end in a terminator: "n un" comes from
    // the value set at bytes + 1. A refused read has to leave the string empty.
    alignas(8) char read[8] = {};
    uint32_t size = 4;
    EXPECT_EQ(QoSGetOption(option, read + 1, &size), c.isReadable ? 0 : -1) << c.option;
    EXPECT_STREQ(read + 1, c.isReadable ? "n un" : "") << c.option;
    EXPECT_EQ(QoSGetOption(option, nullptr, &size), -1);
    EXPECT_EQ(QoSGetOption(option, read, nullptr), -1);
    EXPECT_EQ(QoSGetOption(option, read, &++size), -1);
  }
}

TEST(Options, NameThePolicyInAnyCase) {
  EXPECT_EQ(PolicyName(), "shift-downgrade");
  const test::DefaultOptionsGuard guard;
  const test::TraceCapture trace;
  EXPECT_EQ(test::SetPolicy("LOSS-Based"), 0);
  EXPECT_TRUE(trace.Has("oldPolicy=shift-downgrade, newPolicy=loss-based"));
  EXPECT_TRUE(trace.Has("FreshAPI oldPolicy=1, newPolicy=4"));
  // A prefix, an unknown name, a trailing blank and an empty name are all refused, and the policy
  // set before must survive them.
  for (const char* name : {"loss", "unknown", "loss-based ", ""}) {
    EXPECT_EQ(test::SetPolicy(name), -1);
  }
  EXPECT_EQ(PolicyName(), "loss-based");

  // One byte short of the ten in "loss-based". The failed read leaves the size at 9, so a caller
  // doesn't learn from it how much room is needed.
  char buffer[9];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(QoSGetOption(QOS_OPT_ADJUSTMENT_POLICY, buffer, &size), -1);
  EXPECT_EQ(size, sizeof buffer);
}

TEST(Controllers, AreSharedByKeyUntilTheLastRelease) {
  QoSGroupKey key = MakeGroupKey("call");
  // The name's bytes decide which controller is meant, not nameLength: an absurd length still
  // finds the first controller, while a differing byte at index 255, far beyond "call", gives
  // another.
  QoSGroupKey longer = key;
  longer.nameLength = UINT32_MAX;
  QoSGroupKey other = key;
  other.name[255] = 'x';

  IQoSBandwidthController* controller = LumoCreateBandwidthController(key);
  IQoSBandwidthController* otherController = LumoCreateBandwidthController(other);
  EXPECT_EQ(LumoCreateBandwidthController(longer), controller);
  EXPECT_NE(otherController, controller);
  otherController->Release();

  // The query returns false in both cases, so its result can't show whether the key was found. A
  // found controller overwrites the 9 with 0; an unknown key leaves it.
  const auto isKnown = [&] {
    NetworkMetricStatsEx stats{.transportModeMismatch = 9};
    EXPECT_FALSE(QoSGetNetworkMetricsEx(0, stats, longer));
    return stats.transportModeMismatch == 0;
  };
  const test::TraceCapture trace;
  // Two creations with the same name hold two references. Release returns 0 both times, so its
  // result is no count of those left; only the lookup shows that the controller lives on after the
  // first.
  EXPECT_EQ(controller->Release(), 0U);
  EXPECT_TRUE(isKnown());
  EXPECT_EQ(controller->Release(), 0U);
  EXPECT_FALSE(isKnown());
  EXPECT_TRUE(
      trace.Has("GetNetworkMetricsEx, Can not find bandwidth controller with groupKey = call"));
}

TEST(SharedEstimator, IsTheLatestUntilAnyControllerGoes) {
  QoSGroupKey key = MakeGroupKey("estimating");
  QoSGroupKey otherKey = MakeGroupKey("bystander");
  IQoSBandwidthController* controller = LumoCreateBandwidthController(key);
  EXPECT_EQ(GetBandwidthEstimatorEx(), nullptr);
  controller->Initialize(true, 0, true, false, /*enableBandwidthEstimator=*/true);
  const auto estimator = GetBandwidthEstimatorEx();
  ASSERT_NE(estimator, nullptr);

  // Releasing an unrelated controller withdraws the shared estimator although the one that enabled
  // it is still alive. The handle taken earlier must stay usable, even after that controller is
  // released too.
  LumoCreateBandwidthController(otherKey)->Release();
  EXPECT_EQ(GetBandwidthEstimatorEx(), nullptr);
  controller->Release();

  EXPECT_EQ(estimator->nextTransportSequenceNumber(), 1U);
  EXPECT_TRUE(estimator->onTwccPacketSent(1, 1000, 1200, 1, 0, 0));
  EXPECT_FALSE(estimator->onBytesSent(1, 1000, 100));

  // The caller owns the generator. One packet goes through it into a message and back to the
  // estimator, which must then count one packet and one message.
  const std::unique_ptr<koviv2::TwccFeedbackGenerator> receiver(CreateTWCCFeedbackGeneratorEx());
  receiver->onPacketReceived(21'000, 1, 0);
  EXPECT_EQ(receiver->pendingCount(), 1U);
  uint8_t message[100];
  const uint32_t length = receiver->buildFeedbackDefault(message, sizeof message, 2, 1, 0, 30'000);
  EXPECT_TRUE(estimator->onRtcpFeedback(1, 50'000, message, length));
  koviv2::EstimatorCounters counters;
  estimator->getCounters(counters);
  EXPECT_EQ(counters.packetsSent, 1U);
  EXPECT_EQ(counters.feedbackMessages, 1U);
}

TEST(GuardedFeedbackGenerator, FillsRecordsAndKeepsItsOwnInterval) {
  QoSGroupKey key = MakeGroupKey("receiver");
  key.nameLength = 1000;
  IQoSFeedbackGenerator* generator = CreateFeedbackGeneratorEx(key, true, 0);
  // This request must have no effect. The 200 packets span 1990 ms, and about 8 records mean one
  // in roughly 250 ms; an interval of 10 ms would make nearly every packet due.
  generator->SetFeedbackInterval(10);
  uint32_t recordsDue = 0;
  for (uint16_t sequence = 0; sequence < 200; ++sequence) {
    const uint32_t nowMs = 1000 + sequence * 10;
    recordsDue += generator->OnDataReceived(nowMs, 1, sequence, 1000, nowMs * 10, nowMs * 10,
                                            PKT_RECV_NORMAL, true);
  }
  EXPECT_NEAR(recordsDue, 8, 1);
  // Asked at the time of the last packet, 1000 + 199 * 10 = 2990. A packet of 1000 bytes every 10
  // ms makes 100'000 bytes per second.
  NetworkMetric metric;
  generator->GetNetworkMetricFeedback(2990, &metric);
  EXPECT_NEAR(metric.recvRate, 100'000, 2000);
  DestroyFeedbackGeneratorEx(generator);
  DestroyFeedbackGeneratorEx(nullptr);
}

}  // namespace
}  // namespace lumo
