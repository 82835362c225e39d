/*
 * Checks reading and writing of transport-wide congestion control feedback, the RTCP message that
 * reports packet arrivals. The reader tests build bytes from hex, pass them through decode,
 * TwccFeedbackPacket::parse or the status iterator, and mostly compare the reports as text of the
 * form sequence:ticks. The builder tests go the other way and compare the bytes made from reports
 * with expected chunks or whole messages. messageWith and fromPattern make the small inputs, and
 * the tests share no state.
 */
#include <sstream>

#include <gmock/gmock.h>

#include "feedback_bytes.h"

namespace koviv2::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

/// A message with base sequence 100 and reference time 256.
Bytes messageWith(uint16_t statusCount, std::string_view chunksAndDeltas) {
  Bytes bytes =
      fromHex("8fcd0000 00000001 00000002 00640000 00000107" + std::string(chunksAndDeltas));
  // The length counts 32-bit words less one, so 28 bytes give 28 / 4 - 1 = 6. A body must bring
  // the size to a multiple of 4, or the division leaves its last bytes outside the message.
  bytes[3] = static_cast<uint8_t>(bytes.size() / 4 - 1);
  bytes[14] = static_cast<uint8_t>(statusCount >> 8);
  bytes[15] = static_cast<uint8_t>(statusCount);
  return bytes;
}

std::optional<TwccFeedbackPacket> parse(const Bytes& bytes) {
  ReadCursor cursor(bytes.data(), bytes.size());
  return TwccFeedbackPacket::parse(cursor);
}

std::string toText(const Reports& reports) {
  std::ostringstream text;
  for (const Report& report : reports) text << (&report == reports.data() ? "" : ",") << report;
  return text.str();
}

TEST(FeedbackReader, ReadsWhatRealPeersWrite) {
  // Captured from two other RTP stacks, with the sequences and ticks that tshark finds in them.
  const struct {
    const char *what, *hex, *reports;
  } cases[] = {
      {"negative deltas and loss",
       "8fcd000c6f1eb51455667788996000170f50e7002006e555d605d50077110c022a13ffef050b04080412024d"
       "ffbb260006070600",
       "39264:256960375,39265:256960392,39266:256960404,39267:256960406,39268:256960448,"
       "39269:256960467,39270:256960450,39271:256960455,39272:256960466,39273:256960470,"
       "39274:256960478,39275:256960482,39276:256960500,39277:256960502,39278:256960579,"
       "39279:256960510,39282:256960548,39283:256960548,39284:256960554,39285:256960561,"
       "39286:256960567"},
      {"two-bit vectors",
       "8fcd000affffffff556677889cfe000c13e7c804d66ae5509505026002011d02580121010b01070702000000",
       "40190:333957269,40191:333957274,40192:333957882,40193:333957884,40194:333958169,"
       "40195:333958769,40196:333959058,40197:333959325,40198:333959326,40199:333959333,"
       "40200:333959340,40201:333959342"},
      {"a long run of loss",
       "8fcd0009313be11155667788f02c03f50e29e203bffc03e6a000046623bb761475c8301919821c00",
       "61484:237625860,61485:237625962,61486:237625997,61487:237626184,61488:237626302,"
       "61489:237626322,61490:237626439,61491:237626639,61492:237626687,61493:237626712,"
       "61494:237626737,61495:237626867,62496:237626895"},
      {"sequence wrap, padding flag set",
       "afcd00091122334455667788fff2001001c190002010a14a4b8338669b02090f5145664e042c0002",
       "65522:29462689,65523:29462763,65524:29462838,65525:29462969,65526:29463025,"
       "65527:29463127,65528:29463282,65529:29463284,65530:29463293,65531:29463308,"
       "65532:29463389,65533:29463458,65534:29463560,65535:29463638,0:29463642,"
       "1:29463686"},
      {"reordering, no padding",
       "8fcd000a112233445566778800110012093c2802d080ca65d68091feea03dafbb03a0158117b2e1e0216fe12",
       "17:154937489,20:154937211,25:154938197,26:154937093,27:154937151,"
       "28:154937495,29:154937512,30:154937635,31:154937681,32:154937711,"
       "33:154938245,34:154937751"},
      {"a zero delta, padding flag set",
       "afcd00081122334455667788fff100090d2daa00d855e4002402590aff01170106000002",
       "65521:221096484,65522:221097085,65524:221097095,65525:221097350,65526:221097351,"
       "65527:221097374,65528:221097636,65529:221097636"},
  };
  // In the first capture the reference time 0x0f50e7 counts units of 256 ticks, which makes
  // 256960256, and the first delta of 0x77 adds 119. Each later delta starts from the packet
  // before it.
  for (const auto& c : cases) EXPECT_EQ(toText(decode(fromHex(c.hex))), c.reports) << c.what;
}

TEST(FeedbackReader, YieldsOnlyWhatTheMessageHolds) {
  // The chunk d555 announces seven small deltas, but a count of 3 stops the reader after 256 + 1 =
  // 257, + 2 = 259 and + 3 = 262. In d800 a large delta of two bytes follows a small one; only its
  // first byte is there, so the reports end at sequence 100.
  const struct {
    const char* what;
    uint16_t statusCount;
    const char *body, *reports;
  } cases[] = {
      {"count ends inside a vector", 3, "d555 010203 040506", "100:257,101:259,102:262"},
      {"count ends inside a run", 2, "2005 0102 03040500", "100:257,101:259"},
      {"runs of length 0", 1, "2000 0000 2001 0500", "100:261"},
      {"reserved status has no delta", 3, "f740 0500", "101:261"},
      {"deltas run out", 5, "2005 0102", "100:257,101:259"},
      {"half a delta", 2, "d800 01ff", "100:257"},
      {"no delta at all", 1, "2000 2001", ""},
      {"chunks run out", 9000, "1fff 2001", ""},
      {"no chunks", 5, "", ""},
      {"no statuses", 0, "2001 0500", ""},
  };
  for (const auto& c : cases) {
    // The bytes of a further message lie within reach, and must not be taken for more.
    Bytes bytes = messageWith(c.statusCount, c.body);
    // The length was set before these bytes were added, so they lie outside the message. Read as a
    // chunk, 0x2121 would be a run of small deltas and would bring extra reports.
    bytes.insert(bytes.end(), 8, 0x21);
    EXPECT_TRUE(parse(bytes)) << c.what;
    EXPECT_EQ(toText(decode(bytes)), c.reports) << c.what;
  }
}

TEST(FeedbackReader, ReadsTheFixedFieldsAndPassesARunWithoutDeltasInOneStep) {
  // The chunks stand for 300 lost packets, 500 with the reserved status and a vector of which
  // three statuses count, 803 in all. The one delta, ff00, is -256 and takes the reference time of
  // 256 ticks to 0.
  const Bytes bytes = messageWith(803, "012c 61f4 f200 ff00");
  const TwccFeedbackPacket message = parse(bytes).value();
  EXPECT_THAT(message, FieldsAre(1, 2, 100, 803, 256, 7, testing::_, testing::_));

  std::vector<TwccStatusItem> items;
  for (TwccStatusIterator it(message); !it.atEnd(); it.next()) items.push_back(it.current());
  // A run of lost packets is one item with its length in the last field. The reserved run also
  // takes one step, from 400 to 900, but its last field is 0.
  EXPECT_THAT(items, ElementsAre(FieldsAre(TwccStatus::NotReceived, 100, 300),
                                 FieldsAre(TwccStatus::Reserved, 400, 0),
                                 FieldsAre(TwccStatus::Reserved, 900, 0),
                                 FieldsAre(TwccStatus::NotReceived, 901, 1),
                                 FieldsAre(TwccStatus::LargeDelta, 902, 0)));
}

TEST(FeedbackReader, ReadsNoChunkThatIsNotWhole) {
  // A message that was not parsed may end its chunks in the middle of a word.
  const Bytes halfAChunk = fromHex("00");
  TwccFeedbackPacket message;
  message.statusCount = 1;
  message.chunks = halfAChunk;
  EXPECT_TRUE(TwccStatusIterator(message).atEnd());
}

TEST(FeedbackReader, RejectsLengthsThatAreTooShortTooLongOrUntrue) {
  const struct {
    uint16_t words;
    size_t bufferSize;
    bool parses;
  } cases[] = {{0, 40, false}, {3, 40, false},    {4, 20, true},     {4, 19, false},
               {4, 3, false},  {379, 1520, true}, {380, 1524, false}};
  // A message takes (words + 1) * 4 bytes: 3 words give 16, fewer than the 20 bytes of fixed
  // fields, and 4 give exactly 20. The buffer must hold them all, and 1520 bytes pass where 1524
  // do not.
  for (const auto& c : cases) {
    Bytes bytes = {0x8f, 0xcd, static_cast<uint8_t>(c.words >> 8), static_cast<uint8_t>(c.words)};
    bytes.resize(c.bufferSize);
    EXPECT_EQ(parse(bytes).has_value(), c.parses) << c.words << " in " << c.bufferSize;
  }
}

/// One packet for each letter: lost (.), with a small delta (s) or with a large one (L).
Reports fromPattern(std::string_view pattern) {
  Reports reports;
  uint32_t ticks = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '.') continue;
    // 255 is the largest delta that fits into one byte and 256 the smallest that needs two, so the
    // patterns test both sides of that limit.
    ticks += pattern[i] == 's' ? 255 : 256;
    reports.push_back({static_cast<uint16_t>(65530 + i), ticks});
  }
  return reports;
}

TEST(FeedbackBuilder, ChoosesItsChunks) {
  const auto lost = [](size_t count) { return std::string(count, '.'); };
  // Two-bit vectors hold 7 packets; one-bit vectors hold 14 but cannot express a large delta. With
  // 9000 lost packets, a000 takes the first s and 13 of them, 1fff the longest possible run of
  // 8191, and 031c the other 796.
  const struct {
    std::string pattern;
    const char* chunks;
  } cases[] = {
      {"sss", "d500"},
      {"ssssssssss", "bff0"},
      {"ssssssssssssss", "200e"},
      {"sssssssssssssssL", "200f e000"},
      {"sssssssL", "d555 e000"},
      {"ssssssssssssssLLLLLLLLs", "200e 4008 d000"},
      {"sssssssLLLLLLLL", "d555 4008"},
      {"sL.....sLs....s", "d800 d900 d000"},
      {"sL.....s.s....ssssssss", "d800 a87f d000"},
      {"ssssssssssssss" + lost(6) + "s", "200e c001"},
      {"ssssssssssssss" + lost(7) + "s", "200e 0007 d000"},
      {"sL" + lost(20) + "s", "d800 000e c400"},
      {"s" + lost(100) + "s", "a000 0057 d000"},
      {"s" + lost(9000) + "s", "a000 1fff 031c d000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 30));
    const Reports reports = fromPattern(c.pattern);
    const Bytes bytes = encode(reports);
    const TwccFeedbackPacket message = parse(bytes).value();
    EXPECT_EQ(Bytes(message.chunks.begin(), message.chunks.end()), fromHex(c.chunks));
    // Each pattern ends with a packet that arrived, so the count spans the whole pattern, lost
    // packets included.
    EXPECT_EQ(message.statusCount, c.pattern.size());
    EXPECT_EQ(decode(bytes), reports);
  }
}

TEST(FeedbackBuilder, WritesWholeMessagesWithZeroPaddingAndNoPaddingFlag) {
  TwccFeedbackBuilder builder(1500);
  builder.setSenderSsrc(0x11223344);
  builder.setMediaSsrc(0x55667788);
  builder.setFeedbackCount(255);
  // The second report for 7 gives way to the first. From 9 to 10 the ticks rise by 0x8105 - 0x105
  // = 32768, one more than a signed 16-bit delta holds, so 10 starts a second message, whose
  // feedback count wraps from 255 to 0.
  for (const Report& r : Reports{{9, 0x105}, {7, 0x102}, {8, 0x101}, {7, 0x999}, {10, 0x8105}}) {
    builder.addPacket(r.sequence, r.ticks);
  }
  const Bytes expected = fromHex(
      "8fcd0006 11223344 55667788 00070003 000001ff d900 02ffff04 0000"
      "8fcd0005 11223344 55667788 000a0001 00008100 d000 05 00");

  Bytes bytes(expected.size(), 0xAA);
  // From 28 bytes up the first message alone would fit, yet the result must stay all zero until
  // both do. The byte at capacity shows that nothing is written past the limit.
  for (size_t capacity = 0; capacity < bytes.size(); ++capacity) {
    EXPECT_THAT(builder.serialize(bytes.data(), capacity), FieldsAre(0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(bytes[capacity], 0xAA);
  }
  EXPECT_THAT(builder.serialize(bytes.data(), bytes.size()), FieldsAre(7, 10, 4, 52, 2, 4, 4, 2));
  EXPECT_EQ(bytes, expected);
}

TEST(FeedbackBuilder, KeepsItsEntriesWithinHalfOfAllSequences) {
  // 32777 is 32767 after 10 and stays. 32778 is 32768 after 10, and 9 is 32768 before 32777, so
  // both are dropped.
  EXPECT_EQ(decode(encode({{10, 1}, {32777, 2}, {32778, 3}, {9, 4}, {11, 5}})),
            (Reports{{10, 1}, {11, 5}, {32777, 2}}));
}

TEST(FeedbackBuilder, KnowsHowManyPacketsAlwaysFit) {
  // Seven packets need at most 16 bytes, a chunk and seven two-byte deltas, after 20 bytes of
  // fixed fields. So 1500 bytes hold 1480 / 16 = 92 such groups, or 644 packets, and 35 bytes hold
  // none.
  const std::pair<size_t, size_t> cases[] = {{0, 0}, {35, 0}, {36, 7}, {200, 77}, {1500, 644}};
  for (const auto& [size, packets] : cases) {
    EXPECT_EQ(TwccFeedbackBuilder::maxPacketsForSize(size), packets) << size;
  }
}

}  // namespace
}  // namespace koviv2::test
