/*
 * Tests the bandwidth estimator through its interface, with a clock that moves only when a test
 * moves it and feedback messages built by hand. Sent packets are first queued, and are taken in
 * when feedback is fed; a processing pass then hands packets that are old enough to the observer.
 * The fixture is that observer: it records what it is given, and can call back into the estimator
 * from there. Tests therefore send, acknowledge and process in that order, and often add a late
 * last packet just to move the time on. The last test checks the delay tracker on its own.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

#include <gmock/gmock.h>

#include "feedback_bytes.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/delay_tracker.h"
#include "support/trace_capture.h"

namespace koviv2::test {
namespace {

using testing::_;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::IsEmpty;

constexpr uint64_t kMs = 1000;
// Receive times are given in ticks of 250 µs, so 1000 ms is 4000 ticks.
constexpr uint32_t kTicksPerMs = 4;

// The part of the observer's arguments that the tests look at.
struct Processed {
  uint32_t mediaId;
  uint16_t sequence;
  uint64_t receiveUs;
  uint32_t estimateKbps;
  int32_t lostPackets;
};

class Estimator : public testing::Test, public BandwidthEstimatorObserver {
 protected:
  Estimator() { start({.estimatorEnabled = 1}); }

  // Replaces the estimator along with its streams and counters. The clock and `m_onCallback` are
  // kept, so time runs on from one case to the next.
  void start(const BandwidthEstimatorSettings& settings) {
    m_estimator = BandwidthEstimatorImpl::create(settings);
    m_estimator->setObserver(this);
    m_processed.clear();
    m_feedbackCalls = 0;
  }

  /// Packets of 1000 bytes, a millisecond apart.
  void send(uint32_t mediaId, std::initializer_list<uint32_t> sequences) {
    for (const uint32_t sequence : sequences) {
      // Moved before each packet, so no two packets share a send time. The numbers are cut to 16
      // bits below: 65'536 + 99 is sent as 99.
      m_nowUs += kMs;
      m_estimator->onTwccPacketSent(mediaId, m_nowUs, 1000, static_cast<uint16_t>(sequence), 0, 0);
    }
  }

  // An empty buffer is useful too: it makes the estimator take in the queued events without
  // reporting any packet.
  bool feed(uint32_t mediaId, const Bytes& bytes) {
    return m_estimator->onRtcpFeedback(mediaId, m_nowUs, bytes.data(),
                                       static_cast<uint32_t>(bytes.size()));
  }

  /// The times are in ms.
  void acknowledge(uint32_t mediaId, Reports reports, uint8_t feedbackCount = 0) {
    for (Report& report : reports) report.ticks *= kTicksPerMs;
    EXPECT_TRUE(feed(mediaId, encode(reports, feedbackCount)));
  }

  /// Runs a pass, and answers one field of each packet that it processed.
  template <typename Field = uint16_t>
  std::vector<Field> process(Field Processed::*field = &Processed::sequence) {
    // Emptied first, so that the answer covers this pass alone. The records stay afterwards for
    // tests that want another field of them.
    m_processed.clear();
    m_estimator->process(m_nowUs);
    std::vector<Field> fields;
    for (const Processed& packet : m_processed) fields.push_back(packet.*field);
    return fields;
  }

  /// Sends a packet each millisecond for each stream, which arrives 20 ms later unless it is lost.
  void run(uint32_t streams, uint32_t seconds, const std::function<bool(uint32_t)>& isLost) {
    // A round is 100 packets and so 100 ms, after which every stream is given the same reports,
    // including those of packets that other streams sent.
    for (uint32_t round = 0; round < seconds * 10; ++round) {
      Reports reports;
      for (uint32_t i = 0; i < 100; ++i) {
        const uint32_t sequence = m_estimator->nextTransportSequenceNumber();
        send(i % streams, {sequence});
        const auto arrivalMs = static_cast<uint32_t>(m_nowUs / kMs + 20);
        if (!isLost(sequence)) reports.push_back({static_cast<uint16_t>(sequence), arrivalMs});
      }
      for (uint32_t id = 0; id < streams; ++id) acknowledge(id, reports);
      process();
    }
  }

  EstimatorCounters counters() {
    EstimatorCounters result;
    m_estimator->getCounters(result);
    return result;
  }

  MediaEstimate estimate(uint32_t mediaId) {
    // The 1 is there to be overwritten: a 0 in the answer shows that the estimator has written the
    // field and not left it alone.
    MediaEstimate result{.rtt = 1};
    m_estimator->getMediaEstimate(result, mediaId, m_nowUs);
    return result;
  }

  EstimatorStatistics statistics() {
    EstimatorStatistics result{.rtt = 1};
    m_estimator->getStatistics(result, m_nowUs);
    return result;
  }

  void onPacketProcessed(uint64_t, uint64_t receiveUs, uint16_t, uint32_t estimateKbps, uint32_t,
                         uint32_t, double, double, double, uint32_t mediaId, uint16_t sequence,
                         int32_t lostPackets) override {
    // Recorded before the callback runs, so a pass nested in the callback appends its packets
    // after this one.
    m_processed.push_back({mediaId, sequence, receiveUs, estimateKbps, lostPackets});
    m_onCallback();
  }

  void onFeedback(uint32_t, uint64_t, const uint8_t*, uint32_t) override {
    ++m_feedbackCalls;
    m_onCallback();
  }

  std::unique_ptr<BandwidthEstimator> m_estimator;
  uint64_t m_nowUs = 100'000 * kMs;
  std::vector<Processed> m_processed;
  uint32_t m_feedbackCalls = 0;
  // Does nothing by default, so it can be called without a check.
  std::function<void()> m_onCallback = [] {};
};

// Each case feeds one buffer and states the answer and the number of feedback messages taken from
// it. Good messages before a broken one still count, while those behind it are not reached.
TEST_F(Estimator, WalksACompoundBuffer) {
  const std::string good = "8fcd0005 00000001 00000002 00010001 00000100 2001 0500";
  const std::string empty = "8fcd0004 00000001 00000002 00010000 00000100";
  const std::string report = "80c90001 00000001";
  const struct {
    const char* what;
    uint32_t mediaId;
    std::string hex;
    bool answer;
    uint32_t messages;
  } cases[] = {
      {"nothing", 1, "", true, 0},
      {"among other messages", 1, report + good + "81cd0000" + good + "00", true, 2},
      {"after one without statuses", 1, empty + good, true, 2},
      {"after one too short", 1, good + "8fcd0001 00000001" + good, true, 1},
      {"truncated", 1, good + good.substr(0, 44), true, 1},
      {"inside a truncated report", 1, "80c90009" + good, true, 0},
      {"after another version", 1, good + "40c90000" + good, false, 1},
      {"for an unknown stream", 2, report + good, false, 0},
      {"a report for an unknown stream", 2, report, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({});
    // Makes stream 1 known, which leaves stream 2 as the unknown one.
    send(1, {1});
    EXPECT_EQ(feed(c.mediaId, fromHex(c.hex)), c.answer);
    EXPECT_EQ(counters().feedbackMessages, c.messages);
    EXPECT_EQ(m_feedbackCalls, c.messages);
  }
  // A null buffer is accepted even with a length, and still sets the time of the last event.
  EXPECT_TRUE(m_estimator->onRtcpFeedback(1, 77, nullptr, 100));
  EXPECT_EQ(counters().lastEventUs, 77U);
}

TEST_F(Estimator, CountsEventsAndWhatItCannotMatch) {
  // The first and last number are 16384 apart and cannot both be matched later.
  send(1, {5, 6, 5 + 16384});
  m_estimator->onBytesSent(1, m_nowUs, 500);
  m_estimator->onPacketSent(1, m_nowUs, 9000, 0, 0);
  process();
  // A pass does not take in queued events; the counter stays at 0 until feedback arrives.
  EXPECT_EQ(counters().packetsSent, 0U);

  acknowledge(1, {{4, 1000}, {5, 1000}, {6, 1000}, {5 + 16384, 1000}});
  // The final 2 are the reports without a packet: 4 was never sent, and one of the two numbers
  // that are 16384 apart is lost to the other.
  EXPECT_THAT(counters(), FieldsAre(4, 1, 1, 0, 1, m_nowUs, 2));
  // Two matched packets of 1000 bytes and the 500 extra bytes make 2500 bytes, or 40 kbit/s over
  // 500 ms. The 9000 bytes sent without a transport number are left out.
  EXPECT_EQ(estimate(1).receiveRateKbps, 2500U * 8 / 500);
}

TEST_F(Estimator, TakesOnlyTheFirstRealAcknowledgement) {
  send(1, {100, 101, 102});
  // This message names all three packets but must not count as their acknowledgement: the receive
  // times expected below come from the later ones.
  EXPECT_TRUE(feed(1, fromHex("8fcd0005 00000001 00000002 00640003 00000100 6003 0000")));
  acknowledge(1, {{100, 1000}});
  // The second report of 100 is ignored, so it keeps 1000 ms. 102 is not processed itself; it
  // moves the time far enough for the others.
  acknowledge(1, {{100, 1050}, {101, 1001}, {102, 1100}});
  EXPECT_THAT(process(&Processed::receiveUs), ElementsAre(1000 * kMs, 1001 * kMs));
}

TEST_F(Estimator, KeepsTimeAcrossTheWrapOfTheFeedbackClock) {
  send(1, {1, 2, 3, 4});
  feed(1, encode({{1, UINT32_MAX - 1}, {2, 2}, {3, UINT32_MAX}, {4, 400}}));
  // The 32-bit tick count wraps after 2^32 ticks of 250 µs. Tick 2 after the wrap is therefore 500
  // µs past this point, and UINT32_MAX, reported after it, is 250 µs before.
  constexpr uint64_t kWrapUs = (uint64_t{1} << 32) * 250;
  EXPECT_THAT(process(&Processed::receiveUs),
              ElementsAre(kWrapUs - 500, kWrapUs - 250, kWrapUs + 500));
}

TEST_F(Estimator, InterpolatesAcrossLostFeedback) {
  const lumo::test::TraceCapture trace(ZU_TRACE_DEBUG);
  send(1, {1, 2, 3, 4, 5, 6});
  acknowledge(1, {{1, 960}}, 254);
  // The count of messages is 8 bits wide: from 254 to 1, the messages 255 and 0 are missing.
  acknowledge(1, {{5, 1024}}, 1);
  EXPECT_EQ(trace.Count("BWE-lost report: fbseq 2 baseTwsn:5 refTime:4096"), 1U);
  // The rate covers five packets though only 1 and 5 were reported: those between them are taken
  // as received.
  EXPECT_THAT(estimate(1), FieldsAre(0, _, _, 5000 * 8 / 500, _, _, _, _, _));

  // An overtaken message is applied, but is no news of the count.
  acknowledge(1, {{3, 1000}, {6, 1100}}, 0);
  acknowledge(1, {{6, 1100}}, 2);
  EXPECT_THAT(counters(), FieldsAre(6, 0, 4, 2, 3, _, 0));
  // The packets between 1 and 5 count towards the rate but are not handed to the observer.
  EXPECT_THAT(process(), ElementsAre(1, 5));

  FeedbackLossStats stats;
  const auto [low, high] = std::minmax(m_processed[0].estimateKbps, m_processed[1].estimateKbps);
  // Reading leaves the figures in place, taking resets them: the take right after still finds
  // them, the next one finds zeros.
  m_estimator->getFeedbackLossStats(stats);
  m_estimator->takeFeedbackLossStats(stats);
  EXPECT_THAT(stats, FieldsAre(2, low, high, (low + high) / 2.0));
  m_estimator->takeFeedbackLossStats(stats);
  EXPECT_THAT(stats, FieldsAre(0, 0, 0, 0));
}

TEST_F(Estimator, ProcessesWhatEveryStreamHasHadFeedbackBeyond) {
  send(1, {1, 2, 3, 4, 5, 6});
  send(2, {11});
  // Stream 2 has had no feedback, so only what lies before 1000 - 250 = 750 ms is processed: 749
  // passes, 750 does not.
  acknowledge(1, {{1, 749}, {2, 750}, {3, 894}, {4, 895}, {5, 1000}});
  EXPECT_THAT(process(), ElementsAre(1)) << "250 ms are left for a stream without feedback";
  // Now the slower stream sets the bound: 900 - 5 = 895 ms, so 894 passes and 895 waits.
  acknowledge(2, {{11, 900}});
  EXPECT_THAT(process(), ElementsAre(2, 3)) << "5 ms are left before the slower stream";
  // Stream 2 is exactly 750 ms behind, which is not yet too far, so the bound stays where it was.
  // The 1651 below makes it 751.
  acknowledge(1, {{6, 1650}});
  EXPECT_THAT(process(), IsEmpty());
  send(1, {7, 8});
  acknowledge(1, {{7, 1394}, {8, 1651}});
  EXPECT_THAT(process(), ElementsAre(4, 11, 5, 7)) << "a stream that lags by over 750 ms is left";

  m_nowUs += 2000 * kMs;
  send(1, {9});
  // The bound is now 1657 - 5 = 1652 ms, just past the packets at 1650 and 1651.
  acknowledge(1, {{9, 1657}});
  EXPECT_THAT(process(), ElementsAre(6, 8)) << "and so is one that has fallen silent";
}

TEST_F(Estimator, OrdersEqualReceiveTimesBySequenceThenBySendTime) {
  // Sequence and send time disagree within stream 2, which leaves no order that both would give.
  send(2, {65535, 1});
  send(1, {10});
  send(2, {0, 2});
  send(1, {11, 12});
  acknowledge(1, {{10, 1000}, {11, 999}, {12, 1100}});
  acknowledge(2, {{65535, 1000}, {0, 1000}, {1, 1000}, {2, 1100}});
  // 11 is the earliest received. Of the four at 1000 ms, stream 2 keeps its order 65535, 0, 1
  // across the wrap, and 10 goes between 65535 and 0 by send time, although 1 was sent before it.
  EXPECT_THAT(process(), ElementsAre(11, 65535, 10, 0, 1));
}

TEST_F(Estimator, PassesALostPacketAndComesBackWhenItIsReportedLate) {
  const lumo::test::TraceCapture trace(ZU_TRACE_INFO);
  send(1, {40'005, 40'006, 40'007, 40'008});
  // Number 7 was never sent on this stream, and its report must not disturb what follows.
  acknowledge(1, {{7, 900}});
  acknowledge(1, {{40'005, 1000}, {40'007, 1001}, {40'008, 1100}});
  // 40'007 is told of one lost packet, the 40'006 that was skipped. When that one is reported
  // after all, it is still processed, with no loss of its own.
  EXPECT_THAT(process(&Processed::lostPackets), ElementsAre(0, 1));
  EXPECT_TRUE(trace.Has(" 1pkts TWSN: tx=40008 ack=40008 processed=40007 next=40008 "));

  acknowledge(1, {{40'006, 1050}});
  EXPECT_THAT(process(&Processed::lostPackets), ElementsAre(0));
}

TEST_F(Estimator, SeesNoLossInPacketsThatWereReportedOutOfOrder) {
  // Number 5 is even sent twice. Neither that nor the mixed order may show up as loss, since all
  // numbers are reported in the end.
  send(1, {1, 4, 5, 2, 5, 3, 6});
  acknowledge(1, {{1, 1001}, {2, 1002}, {3, 1003}, {4, 1004}, {5, 1005}, {6, 1100}});
  EXPECT_THAT(process(&Processed::lostPackets), ElementsAre(0, 0, 0, 0, 0));
}

TEST_F(Estimator, TakesUpAStreamThatPausedWhileTheNumbersWentOn) {
  send(1, {100, 101, 102});
  acknowledge(1, {{100, 1000}, {102, 1010}});
  process();
  // The step from 102 to 40'000 is more than half the 16-bit range, so a plain signed comparison
  // would take the new numbers for old ones.
  send(1, {40'000, 40'001});
  acknowledge(1, {{40'000, 2000}, {40'001, 2010}});
  EXPECT_THAT(process(), ElementsAre(40'000));

  // This time round, another stream has the number of the packet that was lost.
  send(1, {65'536 + 99, 65'536 + 103});
  // 101 now belongs to another stream, and must not be matched with the 101 that this stream lost
  // a round earlier.
  acknowledge(1, {{99, 3000}, {101, 3001}, {103, 3010}});
  EXPECT_THAT(process(), ElementsAre(99));
}

TEST_F(Estimator, CountsLossOverEachStreamsOwnPackets) {
  // Numbers start at 1 and the streams take turns, so each multiple of 20 falls to stream 1. In 70
  // s, 70,000 packets are sent, which takes the 16-bit numbers through a wrap.
  run(2, 70, [](uint32_t sequence) { return sequence % 20 == 0; });
  EXPECT_EQ(estimate(0).lossFraction, 0);
  // Stream 1 loses 50 of its 500 packets a second, or 10%, which is 25.6 in 256ths. Over both
  // streams it is 5%, or 12.8.
  EXPECT_NEAR(estimate(1).lossFraction, 25.6, 2);
  // 500 packets of 8000 bits a second make 4000 kbit/s, and the 450 that arrive in stream 1 make
  // 3600.
  EXPECT_NEAR(estimate(0).receiveRateKbps, 4000, 10);
  EXPECT_NEAR(estimate(1).receiveRateKbps, 3600, 30);

  const EstimatorStatistics path = statistics();
  EXPECT_NEAR(path.lossFraction, 12.8, 1.5);
  EXPECT_NEAR(path.receiveRateKbps, 7600, 40);
  for (const double loss : {path.loss500ms, path.loss1s, path.loss5s})
    EXPECT_NEAR(loss, 0.05, 0.003);

  // After more than 2 s without feedback, all the figures go to zero, including the preset
  // round-trip time.
  m_nowUs += 2001 * kMs;
  EXPECT_THAT(statistics(), FieldsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST_F(Estimator, ReportsDelaysAndHoldsItsStartRateUntilAPacketIsProcessed) {
  start({.initialBandwidthKbps = 2560});
  m_estimator->setRtt(450);
  send(1, {1, 2, 3});
  m_nowUs += 40 * kMs;
  acknowledge(1, {{1, 500'000}, {2, 500'010}, {3, 500'020}});
  EXPECT_THAT(process(), IsEmpty());
  // The pass answered no packet, so the estimates still show the 2560 they were started with. The
  // 48 is the receive rate: 3000 bytes over 500 ms.
  EXPECT_THAT(estimate(1), FieldsAre(0, 90, 450, 48, 160, 2560, 2560, 2560, _));
  EXPECT_THAT(statistics(), FieldsAre(0, 90, 450, 48, 160, 2560, 2560, 2560, 0, 0, 0, 0));
  EXPECT_THAT(estimate(2), FieldsAre(0, 0, 0, 0, 0, 0, 0, 0, _));
  m_estimator->setStartEstimate(1000);
  EXPECT_EQ(estimate(1).estimateKbps, 1000U);
}

TEST_F(Estimator, LogsItsStateEveryFiveSecondsOrEachSecondInDetail) {
  const std::pair<int32_t, size_t> cases[] = {{ZU_TRACE_INFO, 1}, {ZU_TRACE_DETAIL, 3}};
  for (const auto& [mask, lines] : cases) {
    // Must be capturing before the start, because creating the estimator logs a line that is
    // counted below.
    const lumo::test::TraceCapture trace(mask);
    start({.estimatorEnabled = 1, .lbeEnabled = 1, .verboseLog = 1});
    run(1, 3, [](uint32_t) { return false; });
    EXPECT_EQ(trace.Count("Creating BandwidthEstimator commit:"), 1U);
    EXPECT_EQ(trace.Count("periodicLog MediaId=0 rtt=0ms delay=0ms koviLoss=0 0pkts"), lines);
    EXPECT_EQ(trace.Count("ms fbSeq=0 this="), lines);
    EXPECT_EQ(trace.Count("kbps LossEst=100000kbps lossEventRatio= 0 koviLoss=0 loss500ms=0"),
              lines);
    EXPECT_EQ(trace.Count("lossbasedEstimate = 100000kbps finalEstimate = "), lines);
    EXPECT_EQ(trace.Count("BWE-TFRC: Loss-based now unused this="), 1U);
  }
}

TEST_F(Estimator, ForgetsTheStreamsThatHaveBeenIdleLongest) {
  for (uint32_t id = 0; id < 10; ++id) send(id, {1});
  acknowledge(0, {{1, 1000}});
  // Stream 0 has had feedback and stream 2 sends again, which leaves 1 and 3 as the idlest. They
  // go, and eight streams remain.
  m_estimator->onPacketSent(2, m_nowUs, 100, 0, 0);
  process();
  for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(estimate(id).rtt == 0, id == 1 || id == 3) << id;
}

TEST_F(Estimator, LetsItsObserverCallBackIn) {
  send(1, {1, 2, 3, 4});
  uint32_t newId = 100;
  // Each callback brings in eight new streams, has them taken in by feeding an empty buffer, and
  // runs a pass, all while the estimator is still busy with the outer call.
  m_onCallback = [&] {
    for (int i = 0; i < 8; ++i) send(++newId, {1});
    feed(1, {});
    m_estimator->process(m_nowUs);
  };
  Bytes twoMessages = encode({{1, 4000}, {2, 4001}, {3, 9000}});
  const Bytes second = encode({{4, 9001}});
  twoMessages.insert(twoMessages.end(), second.begin(), second.end());
  EXPECT_FALSE(feed(1, twoMessages)) << "the first message's callback has removed the stream";

  // Switched off while stream 1 is set up again, or the feedback would drive it out once more. The
  // second callback then nests passes, and each packet must still come out just once.
  m_onCallback = [] {};
  send(1, {5, 6, 7});
  acknowledge(1, {{5, 3000}, {6, 3001}, {7, 4000}});
  m_onCallback = [&] { m_estimator->process(m_nowUs); };
  EXPECT_THAT(process(), ElementsAre(5, 6));
}

TEST_F(Estimator, RefusesEventsWhileItsQueueIsFull) {
  // The queue holds 8192 events. Three laps show that feedback frees all its places for reuse, and
  // that refused events are not counted.
  for (uint32_t lap = 1; lap <= 3; ++lap) {
    for (int i = 0; i < 8192; ++i) ASSERT_TRUE(m_estimator->onPacketSent(1, 0, 1, 0, 0));
    EXPECT_FALSE(m_estimator->onTwccPacketSent(1, 0, 1, 1, 0, 0));
    EXPECT_FALSE(m_estimator->onBytesSent(1, 0, 1));
    feed(1, {});
    EXPECT_EQ(counters().packetsSent, lap * 8192);
  }
}

TEST_F(Estimator, LosesNothingThatSeveralThreadsSend) {
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPacketsEach = 10'000;
  const auto retry = [](auto push) {
    while (!push()) std::this_thread::yield();
  };
  std::vector<uint32_t> numbers(kThreads * kPacketsEach);
  std::atomic<uint32_t> running = kThreads;
  std::vector<std::thread> threads;
  for (uint32_t id = 0; id < kThreads; ++id) {
    threads.emplace_back([&, id] {
      for (uint16_t i = 0; i < kPacketsEach; ++i) {
        // Each thread writes only its own stretch of the vector, so no lock is needed.
        numbers[id * kPacketsEach + i] = m_estimator->nextTransportSequenceNumber();
        retry([&] { return m_estimator->onTwccPacketSent(id, i * kMs, 1000, i, 0, 0); });
        retry([&] { return m_estimator->onBytesSent(id, i * kMs, 10); });
        retry([&] { return m_estimator->onPacketSent(id, i * kMs, 100, 0, 0); });
      }
      --running;
    });
  }
  // The threads push 120,000 events through a queue of 8192, so they would wait forever if the
  // main thread did not keep taking events in.
  while (running != 0) {
    feed(0, {});
    process();
  }
  for (std::thread& thread : threads) thread.join();

  for (uint32_t id = 0; id < kThreads; ++id) {
    for (uint16_t i = 0; i < kPacketsEach; ++i) acknowledge(id, {{i, 1000U + i}});
  }
  const uint32_t total = kThreads * kPacketsEach;
  EXPECT_THAT(counters(), FieldsAre(2 * total, total, total, 0, 0, _, 0));
  std::vector<uint32_t> expected(total);
  // Sorted, the numbers must be 1 to 40,000: none given twice and none skipped, whichever thread
  // asked.
  std::iota(expected.begin(), expected.end(), 1);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, expected);
}

// The expected value is the mean, over the last three 10 ms buckets, of the delay above the least
// recent one. In "three buckets" the least is -50, and the buckets from 20, 30 and 40 ms lie 10,
// 40 and 10 above it, which gives 20. In "a lower delay" they give 0, 0 and 9, so 3. Delays may be
// negative, as the two clocks share no origin.
TEST(DelayTracker, MeasuresAgainstTheLeastDelayOfRecentTimes) {
  const struct {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> sendAndDelayMs;
    int64_t averageMs;
  } cases[] = {
      {"nothing", {}, 0},
      {"three buckets", {{0, -50}, {10, 0}, {20, -40}, {29, -30}, {30, -10}, {40, -40}}, 20},
      {"a lower delay", {{0, 50}, {10, 20}, {20, 29}}, 3},
      {"the next window", {{0, 20}, {7000, 50}, {14'000, 56}, {14'010, 56}, {14'020, 56}}, 6},
      {"a long pause", {{0, 20}, {60'001, 50}, {60'011, 53}}, 1},
      {"a jump", {{0, 0}, {10, 10'001}, {20, 10'001}, {30, 10'004}, {40, 10'001}}, 1},
  };
  for (const auto& c : cases) {
    DelayTracker tracker;
    for (const auto& [sendMs, delayMs] : c.sendAndDelayMs) {
      tracker.update(sendMs * kMs, (sendMs + delayMs) * kMs);
    }
    EXPECT_EQ(tracker.average(), c.averageMs * 1000) << c.what;
  }
}

}  // namespace
}  // namespace koviv2::test
