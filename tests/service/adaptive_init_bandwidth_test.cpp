/*
 * Checks how a starting bandwidth is suggested from earlier calls and how those calls are
 * recorded. The history is JSON text with a list of requested and reached bandwidths for each
 * network type. The fixture puts network, country, toggles and history into a store, and the
 * object under test reads them after Configure. Lookups then suggest a value, while additions
 * change the history, which the tests compare as text. Changes in the store arrive on another
 * thread, so tests wait for deliveries where they matter.
 */
#include "service/adaptive_init_bandwidth.h"

#include <future>
#include <string>

#include <gtest/gtest.h>

#include <zu/clock.h>

#include "service/feature_toggles.h"
#include "support/network_store.h"

namespace lumo {
namespace {

using enum ozu::eNetworkStatus;

TEST(BandwidthHistory, LoadsWhatMakesSenseAndWritesItInOrder) {
  // Keys that are no 32-bit number are dropped, so 4294967295 stays and 4294967296 goes, while
  // unusable values become 0. Text after a zero byte is ignored. On a malformed list loading fails
  // but keeps the networks read before it, and B is left out whole. Writing puts the networks in
  // order of name.
  const struct {
    std::string text;
    bool isLoaded;
    const char* written;
  } cases[] = {
      {R"({"B":[{"1":2}],"A":[]})", true, R"({"A":[],"B":[{"1":2}]})"},
      {R"({"X":[{"64000":60000},{"abc":1},{"":1},{"4294967296":5},{"4294967295":7}]})", true,
       R"({"X":[{"64000":60000},{"4294967295":7}]})"},
      {R"({"X":[{"1":-5},{"2":"text"}]})", true, R"({"X":[{"1":0},{"2":0}]})"},
      {std::string("{\"X\":[]}\0tail", 13), true, R"({"X":[]})"},
      {R"({"A":[{"1":2}],"B":[{"3":4},5],"C":[]})", false, R"({"A":[{"1":2}]})"},
      {R"({"X":5})", false, "{}"},
      {"[]", false, "{}"},
      {"{}", false, "{}"},
      {"", false, "{}"},
  };
  for (const auto& c : cases) {
    CAdaptiveInitBandwidth adaptive;
    EXPECT_EQ(adaptive.LoadBandwidthHistory(c.text), c.isLoaded) << c.text;
    std::string written;
    EXPECT_TRUE(adaptive.SerializeBandwidthHistory(written));
    EXPECT_EQ(written, c.written);
  }
}

class AdaptiveStart : public testing::Test {
 protected:
  static constexpr uint32_t kCallId = 7;

  void Start(const std::string& history) {
    // The clock goes back to 0 first, since an earlier test may have left it elsewhere. Network
    // and history must be in the store before Configure, and the wait lets its deliveries finish.
    AdvanceTo(0);
    m_store.SetNetwork(Wifi);
    m_store.SetHistory(history);
    m_adaptive.Configure(kCallId);
    ozuStore::WaitForDeliveries();
  }

  static void AdvanceTo(uint64_t seconds) {
    set_mock_time(seconds * 1'000'000);
    zu::WaitForDueTimers();
  }

  uint32_t Suggest(uint32_t requested) {
    // Starts at 1 so that a failed lookup which leaves the output untouched is noticed: not found
    // has to mean 0.
    uint32_t suggested = 1;
    const bool isFound = m_adaptive.LookupAndGetSuggestedInitBandwidth(requested, suggested);
    EXPECT_EQ(isFound, suggested != 0);
    return suggested;
  }

  std::string Add(uint32_t requested, uint32_t reached) {
    // The arguments change places here: the reached bandwidth goes first.
    m_adaptive.AddToBandwidthHistory(reached, requested);
    std::string text;
    m_adaptive.SerializeBandwidthHistory(text);
    return text;
  }

  test::NetworkStore m_store{kCallId};
  CAdaptiveInitBandwidth m_adaptive;
};

TEST_F(AdaptiveStart, StaysOffWithoutItsToggle) {
  m_store.SetToggle(Toggle::AdaptiveInitBandwidth, "false");
  // The country would give a default and the history a value, so the zeros below come from the
  // toggle.
  m_store.SetCountry("IN");
  Start(R"({"Wifi":[{"1":2}]})");
  EXPECT_EQ(Suggest(1), 0U);
  EXPECT_EQ(Add(5, 5), "{}");
}

TEST_F(AdaptiveStart, SuggestsTheMedianOfCallsThatAskedAsMuch) {
  const char* ladder = R"([{"50000":40000},{"100000":90000},{"150000":120000},{"200000":150000}])";
  const struct {
    const char* pairs;
    uint32_t requested, suggested;
  } cases[] = {
      {ladder, 100000, 120000},
      {ladder, 1, 90000},
      {ladder, 240000, 150000},
      {ladder, 400000, 0},
      {ladder, 0, 0},
      {R"([{"9":90000},{"9":40000}])", 9, 90000},
      {R"([{"500000":500000}])", 100000, 320000},
      {R"([{"500000":500000}])", 400000, 400000},
      {R"([{"9":30000}])", 9, 65536},
  };
  Start("{}");
  for (const auto& c : cases) {
    m_adaptive.LoadBandwidthHistory(std::string(R"({"Wifi":)") + c.pairs + "}");
    EXPECT_EQ(Suggest(c.requested), c.suggested) << c.pairs << " for " << c.requested;
    EXPECT_EQ(m_store.SuggestionType(), c.suggested != 0 ? "HistoryBasedInitBw" : "");
  }
}

TEST_F(AdaptiveStart, TakesItsBoundsFromToggles) {
  m_store.SetToggle(Toggle::AdaptiveMinBandwidthBps, "80000");
  m_store.SetToggle(Toggle::AdaptiveSecondaryBandwidthBps, "160000");
  m_store.SetToggle(Toggle::AdaptiveSlackPercent, "50");
  Start(R"({"Wifi":[{"100":90000}],"Wired":[{"100":1}]})");
  // The toggles are in bits and the results in bytes: 160000 / 8 = 20000 caps the 90000. Half of
  // 200 is 100, which the stored request meets, while half of 202 is 101, which it misses. For
  // Wired the minimum is 80000 / 8 = 10000.
  EXPECT_EQ(Suggest(200), 20000U);
  EXPECT_EQ(Suggest(202), 0U);
  m_store.SetNetwork(Wired);
  EXPECT_EQ(Suggest(100), 10000U);
}

TEST_F(AdaptiveStart, FallsBackToTheCountrysDefaults) {
  m_store.SetToggle(Toggle::AdaptiveMinBandwidthBps, "-8");
  m_adaptive.Configure(kCallId);
  m_store.SetCountry("IN");
  EXPECT_EQ(Suggest(1), 0U) << "no network type";

  const struct {
    const char* country;
    ozu::eNetworkStatus network;
    uint32_t suggested;
  } cases[] = {{"IN", Cellular2G, 65536},
               {"IN", Cellular3G, 65536},
               {"IN", Cellular4G, 128000},
               {"IN", Cellular5G, 128000},
               {"IN", Wifi, 128000},
               {"IN", Wired, 0},
               {"US", Wifi, 0}};
  for (const auto& c : cases) {
    m_store.SetCountry(c.country);
    m_store.SetNetwork(c.network);
    EXPECT_EQ(Suggest(1), c.suggested) << NetWorkTypeToString(c.network);
    EXPECT_EQ(m_store.SuggestionType(), c.suggested != 0 ? "LocationAndNwBasedInitBw" : "");
  }

  // With the country at US no default applies, so the answer comes from this history: its 2 is
  // raised to the built-in minimum.
  m_store.SetHistory(R"({"Wifi":[{"1":2}]})");
  ozuStore::WaitForDeliveries();
  EXPECT_EQ(Suggest(1), 65536U) << "a negative minimum is ignored";
}

TEST_F(AdaptiveStart, KeepsOnePairForEachCall) {
  Start(R"({"Wifi":[{"1":2}]})");
  EXPECT_EQ(Add(0, 5), R"({"Wifi":[{"1":2}]})");
  EXPECT_EQ(Add(1000, 10), R"({"Wifi":[{"1":2},{"1000":10}]})");
  // 800 is exactly 80 percent of the 1000 recorded for this call and changes nothing; 801 replaces
  // the pair. A request of 0 is not recorded.
  EXPECT_EQ(Add(800, 20), R"({"Wifi":[{"1":2},{"1000":10}]})");
  EXPECT_EQ(Add(801, 30), R"({"Wifi":[{"1":2},{"801":30}]})");

  m_store.SetHistory("{}");
  ozuStore::WaitForDeliveries();
  // The call's own pair is replaced again, and the loaded one survives the empty history in the
  // store.
  EXPECT_EQ(Add(2000, 40), R"({"Wifi":[{"1":2},{"2000":40}]})") << "it is read only once";

  m_adaptive.ClearBandwidthHistory();
  EXPECT_EQ(m_store.WrittenHistory(), "{}");
}

TEST_F(AdaptiveStart, ForgetsTheOldestOfThirteenCalls) {
  const auto history = [](int first, int last) {
    std::string pairs;
    // Each pair brings a leading comma, and substr(1) removes the first, so the range must hold at
    // least one number.
    for (int i = first; i <= last; ++i) pairs += ",{\"" + std::to_string(i) + "\":1}";
    return R"({"Wifi":[)" + pairs.substr(1) + "]}";
  };
  Start(history(1, 12));
  EXPECT_EQ(Add(13, 1), history(2, 13));
}

TEST_F(AdaptiveStart, FollowsANetworkChangeBeforeTheStoreTellsOfIt) {
  Start(R"({"4G":[{"3":4}],"Wifi":[{"1":2}]})");
  Add(1000, 10);

  std::promise<void> gate;
  const std::future<void> opened = gate.get_future();
  ozuStore::OzuConfigHelper blocker(kCallId);
  // The callback waits at the gate and holds up the delivery of the network change. Add must
  // therefore find out the network itself and open a new pair under 4G instead of replacing the
  // 1000 under Wifi. The gate has to open before WaitForDeliveries, which would otherwise not
  // return.
  blocker.SubscribeConfig(
      "BandwidthHistoryRead", [&](const auto&) { opened.wait(); },
      ozuStore::OzuConfigGroup::Network, nullptr, true);
  m_store.SetNetwork(Cellular4G);
  EXPECT_EQ(Add(900, 20), R"({"4G":[{"3":4},{"900":20}],"Wifi":[{"1":2},{"1000":10}]})");
  gate.set_value();
  ozuStore::WaitForDeliveries();
  // The late news of the same change must not open a second pair, so 900 is replaced.
  EXPECT_EQ(Add(900, 30), R"({"4G":[{"3":4},{"900":30}],"Wifi":[{"1":2},{"1000":10}]})");

  m_store.SetNetwork(Cellular4G);  // Another network of the same type.
  ozuStore::WaitForDeliveries();
  // 50 is far below 80 percent of 900 and would be ignored in the same call, so its new pair shows
  // that the network change was noticed.
  EXPECT_EQ(Add(50, 5), R"({"4G":[{"3":4},{"900":30},{"50":5}],"Wifi":[{"1":2},{"1000":10}]})");
}

TEST_F(AdaptiveStart, RecordsAfterAMinuteThenEveryTwoUntilItIsStopped) {
  uint32_t records = 0;
  // The reached value is the number of the record, so the written history tells which one was
  // stored last.
  m_adaptive.SetBandwidthCallback([&] { return BandwidthPair{1000, ++records}; });
  Start("");
  const auto recordsAt = [&](uint64_t seconds) {
    AdvanceTo(seconds);
    return records;
  };
  m_adaptive.RecordBandwidthHistory(true);
  EXPECT_EQ(recordsAt(59), 0U);
  EXPECT_EQ(recordsAt(60), 1U);
  EXPECT_EQ(recordsAt(179), 1U);
  EXPECT_EQ(recordsAt(180), 2U);
  EXPECT_EQ(recordsAt(250), 2U);

  // Calling again at 250 moves the schedule: the old one would record at 300 and 420, but the
  // fourth record comes at 370, 120 seconds after this call.
  m_adaptive.RecordBandwidthHistory(true);
  EXPECT_EQ(recordsAt(369), 3U);
  EXPECT_EQ(recordsAt(370), 4U);
  EXPECT_EQ(m_store.WrittenHistory(), R"({"Wifi":[{"1000":4}]})");

  m_adaptive.StopRecording();
  m_adaptive.RecordBandwidthHistory(true);
  // After the stop a further call still adds one record, the fifth, but the jump of 630 seconds
  // adds no more.
  EXPECT_EQ(recordsAt(1000), 5U);
}

}  // namespace
}  // namespace lumo
