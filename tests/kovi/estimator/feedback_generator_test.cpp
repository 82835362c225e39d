/*
 * Feeds packet arrivals to the feedback generator and reads back the messages it builds, to check
 * which packets each one reports, how often, and when the next is due. The fixture keeps one
 * generator: receive enters an arrival, and build returns the decoded content of the next message.
 * Building counts as a report, so each build changes what later ones return, and the order of
 * calls within a test matters.
 */
#include <gmock/gmock.h>

#include "feedback_bytes.h"
#include "kovi/estimator/twcc_feedback_generator_impl.h"

namespace koviv2::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class FeedbackGenerator : public testing::Test {
 protected:
  static constexpr uint64_t kBuildUs = 10'000'000;

  void receive(uint32_t sequence, uint32_t ticks) {
    // Widened before the multiplication, since ticks × 250 can exceed 32 bits.
    m_generator->onPacketReceived(uint64_t{ticks} * 250, static_cast<uint16_t>(sequence), 0);
  }

  Reports build(uint16_t repeats = 1, size_t capacity = 1500) {
    Bytes bytes(capacity);
    bytes.resize(m_generator->buildFeedback(bytes.data(), capacity, 1, 2, 3, repeats, kBuildUs));
    EXPECT_LE(bytes.size(), 1248U);
    return decode(bytes);
  }

  std::vector<uint16_t> buildSequences(uint16_t repeats, size_t capacity = 1500) {
    std::vector<uint16_t> sequences;
    for (const Report& report : build(repeats, capacity)) sequences.push_back(report.sequence);
    return sequences;
  }

  std::unique_ptr<TwccFeedbackGenerator> m_generator =
      kovi::TwccFeedbackGeneratorImpl::create(1024);
};

TEST_F(FeedbackGenerator, RepeatsAnArrivalOneToFiveTimes) {
  // The number of repeats is held between 1 and 5. It doubles as the sequence, so that each case
  // uses a new packet.
  const std::pair<uint16_t, int> cases[] = {{0, 1}, {1, 1}, {3, 3}, {9, 5}};
  for (const auto& [repeats, times] : cases) {
    receive(repeats, 7);
    for (int i = 0; i < times; ++i) EXPECT_THAT(buildSequences(repeats), ElementsAre(repeats));
    EXPECT_THAT(build(repeats), IsEmpty());
  }

  receive(10, 0x205);
  Bytes bytes(36);
  EXPECT_EQ(m_generator->buildFeedbackDefault(nullptr, 36, 1, 2, 3, kBuildUs), 0U);
  EXPECT_EQ(m_generator->buildFeedbackDefault(bytes.data(), 35, 1, 2, 3, kBuildUs), 0U);
  // The two refused calls above have used up no repeat: all three messages still follow.
  for (const uint32_t size : {24, 24, 24, 0}) {
    EXPECT_EQ(m_generator->buildFeedbackDefault(bytes.data(), 36, 1, 2, 3, kBuildUs), size);
  }
  bytes.resize(24);
  // 0x205 ticks are 2 × 256 + 5: the 2 goes into the reference time and the 5 into the delta.
  EXPECT_EQ(bytes, fromHex("8fcd0005 00000001 00000002 000a0001 00000203 d000 05 00"));
}

TEST_F(FeedbackGenerator, ReportsTheLeastReportedFirstAndHurriesWhileBehind) {
  for (uint32_t i = 0; i < 10; ++i) receive(i, i);
  EXPECT_THAT(buildSequences(3, 36), ElementsAre(0, 1, 2, 3, 4, 5, 6));
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 0U);
  // 7, 8 and 9 have not been reported yet and are chosen first; the room left goes to 0 to 3.
  // Within the message the order is still by sequence. This time 4 to 6 are left out, so the next
  // message is again due at once.
  EXPECT_THAT(buildSequences(3, 36), ElementsAre(0, 1, 2, 3, 7, 8, 9));
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 0U);
  EXPECT_EQ(build(3).size(), 10U);
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 250'000U);
  // 0 to 3 have had their three reports, the other six only two.
  EXPECT_EQ(m_generator->pendingCount(), 6U);
}

TEST_F(FeedbackGenerator, ReportsEveryArrivalOnceWhenTheyOverflowAMessage) {
  const struct {
    uint32_t count, sequenceStep, tickStep;
    size_t capacity;
  } cases[] = {{247, 30, 1, 1200}, {640, 1, 300, 1500}, {1024, 1, 1, 9000}, {7, 4000, 1, 36}};
  for (const auto& c : cases) {
    m_generator = kovi::TwccFeedbackGeneratorImpl::create(1024);
    Reports sent;
    for (uint32_t i = 0; i < c.count; ++i) {
      // The ticks alternate between 0 and tickStep, so the times also run backwards from one
      // sequence to the next.
      sent.push_back({static_cast<uint16_t>(i * c.sequenceStep), i % 2 * c.tickStep});
      receive(sent.back().sequence, sent.back().ticks);
    }
    Reports reported;
    for (Reports part; !(part = build(1, c.capacity)).empty();) {
      reported.insert(reported.end(), part.begin(), part.end());
    }
    EXPECT_EQ(reported, sent) << c.count;
  }
}

TEST_F(FeedbackGenerator, ReportsADuplicateOnceWithItsFirstTime) {
  receive(1, 10);
  receive(2, 20);
  receive(1, 30);
  EXPECT_EQ(build(2), (Reports{{1, 10}, {2, 20}}));
  receive(2, 40);
  receive(3, 50);
  EXPECT_EQ(build(2), (Reports{{1, 10}, {2, 20}, {3, 50}}));
  // A duplicate does not bring back a packet whose reports are all done.
  receive(1, 60);
  EXPECT_EQ(build(2), (Reports{{3, 50}}));

  // Long afterwards the same number is a new packet.
  receive(1, 40'000);
  EXPECT_EQ(build(), (Reports{{1, 40'000}}));
}

TEST_F(FeedbackGenerator, OrdersSequencesAcrossTheWrap) {
  const struct {
    std::vector<uint16_t> arrivals, reported;
  } cases[] = {
      {{65535, 1, 0}, {65535, 0, 1}},
      {{5, 65533, 6}, {65533, 5, 6}},
      {{0, 65535, 1}, {65535, 0, 1}},
      {{1, 2, 30000, 32769}, {2, 30000, 32769}},
  };
  // In the last case 32769 is 32,768 ahead of 1, half the range of numbers, which drops 1. It is
  // only 32,767 ahead of 2, which stays.
  for (const auto& c : cases) {
    m_generator = kovi::TwccFeedbackGeneratorImpl::create(1024);
    for (const uint16_t sequence : c.arrivals) receive(sequence, 1);
    EXPECT_EQ(buildSequences(1), c.reported);
    EXPECT_EQ(m_generator->pendingCount(), 0U);
  }
}

TEST_F(FeedbackGenerator, ForgetsByAgeByCapacityAndOnReset) {
  m_generator = kovi::TwccFeedbackGeneratorImpl::create(3);
  m_generator->onPacketReceived(0, 10, 0);
  m_generator->onPacketReceived(8'190'000, 11, 0);
  // This one is left out and 10 stays, exactly 8.19 s older than 11. The arrival of 12 at the same
  // time makes the generator forget 10, then one microsecond older than that.
  m_generator->onPacketReceived(8'190'001, 9, 0);
  EXPECT_THAT(buildSequences(5), ElementsAre(10, 11));
  m_generator->onPacketReceived(8'190'001, 12, 0);
  EXPECT_THAT(buildSequences(5), ElementsAre(11, 12));
  m_generator->onPacketReceived(8'190'002, 13, 0);
  m_generator->onPacketReceived(8'190'003, 14, 0);
  // 11 was still young enough, but the capacity is three.
  EXPECT_THAT(buildSequences(5), ElementsAre(12, 13, 14));
  m_generator->reset();
  EXPECT_THAT(build(), IsEmpty());
}

TEST_F(FeedbackGenerator, PacesItsFeedback) {
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 250'000U);
  receive(0, 39'000);
  EXPECT_EQ(m_generator->timeUntilNextFeedback(1), 0U);
  build();

  const struct {
    // The full wait is 250 ms. From 166,666 µs on, two thirds of it, feedback is due early if the
    // newest arrival is less than 2 ms old.
    uint32_t elapsedUs, newestAgeUs, waitUs;
  } cases[] = {{100'000, 0, 150'000},
               {166'665, 0, 83'335},
               {166'666, 1999, 0},
               {200'000, 2000, 50'000},
               {300'000, 9000, 0}};
  uint16_t sequence = 0;
  for (const auto& c : cases) {
    m_generator->onPacketReceived(kBuildUs + c.elapsedUs - c.newestAgeUs, ++sequence, 0);
    EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs + c.elapsedUs), c.waitUs) << c.elapsedUs;
  }

  while (sequence < 700) m_generator->onPacketReceived(kBuildUs, ++sequence, 0);
  // 700 pending arrivals can wait; one more makes feedback due at once.
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 250'000U);
  m_generator->onPacketReceived(kBuildUs, ++sequence, 0);
  EXPECT_EQ(m_generator->timeUntilNextFeedback(kBuildUs), 0U);
}

}  // namespace
}  // namespace koviv2::test
