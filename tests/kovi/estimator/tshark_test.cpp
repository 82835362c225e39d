// Has tshark, a reader that owes nothing to ours, decode what the generator writes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "feedback_bytes.h"
#include "kovi/estimator/twcc_feedback_generator_impl.h"
#include "support/temporary_file.h"

namespace koviv2::test {
namespace {

struct Traffic {
  const char* what;
  // The chance, before each packet, that burstLength sequences are skipped.
  uint32_t lossPercent;
  uint32_t burstLength;  ///< Of each loss.
  uint32_t gapUs;        ///< The longest between two packets.
  // Used as a modulus like gapUs, so it must be at least 1, which means no jitter.
  uint32_t jitterUs;
  uint32_t duplicatePercent;
};

/// A capture file of UDP datagrams to port 5005.
class Capture {
 public:
  // Each header states a size that includes what it encloses, so the sizes are worked out from the
  // inside outwards. ipSize is written three times: as the captured length, as the original length
  // and in the IP header.
  void add(const Bytes& payload) {
    const size_t udpSize = 8 + payload.size();
    const size_t ipSize = 20 + udpSize;
    append("00000000 00000000 0000", ipSize);
    append("0000", ipSize);
    append("4500", ipSize);
    append("00000000 40110000 7f000001 7f000001 138d138d", udpSize);
    // A UDP checksum of 0 means that none was computed.
    append("", 0);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
  }

  std::string content() const { return {m_bytes.begin(), m_bytes.end()}; }

 private:
  // Ends each piece with a 16-bit number, high byte first. After hex that ends in zeros it
  // completes a 32-bit field.
  void append(std::string_view hex, size_t number) {
    for (const uint8_t byte : fromHex(hex)) m_bytes.push_back(byte);
    m_bytes.push_back(static_cast<uint8_t>(number >> 8));
    m_bytes.push_back(static_cast<uint8_t>(number));
  }

  // The header of the capture file, which has to stand once before all records.
  Bytes m_bytes = fromHex("a1b2c3d4 00020004 00000000 00000000 0000ffff 00000065");
};

/// Both the sequences and the ticks wrap early on.
Reports makeArrivals(const Traffic& traffic) {
  // The seed is fixed, and std::mt19937 yields the same numbers on every platform.
  std::mt19937 random(1);
  std::vector<std::pair<uint64_t, uint16_t>> arrivals;
  // Ticks of 250 µs wrap at 2^32; starting 100 ms before that leaves 400 of them. The sequences
  // wrap after 36 numbers.
  uint64_t sendUs = (uint64_t{1} << 32) * 250 - 100'000;
  for (uint32_t sequence = 65'500; sequence < 70'000; ++sequence) {
    if (random() % 100 < traffic.lossPercent) sequence += traffic.burstLength;
    sendUs += random() % traffic.gapUs;
    do {
      arrivals.emplace_back(sendUs + random() % traffic.jitterUs, sequence);
    } while (random() % 100 < traffic.duplicatePercent);
  }
  // Jitter may have swapped packets, and the generator is to be fed in order of arrival.
  std::sort(arrivals.begin(), arrivals.end());

  Reports reports;
  for (const auto& [us, sequence] : arrivals) {
    reports.push_back({sequence, static_cast<uint32_t>(us / 250)});
  }
  return reports;
}

void expectPlainPadding(const Bytes& bytes) {
  // The length field counts 32-bit words less one, so a length of 5 leads 24 bytes on to the next
  // message.
  for (size_t at = 0; at < bytes.size(); at += 4 * (loadBigEndian16(&bytes[at + 2]) + 1U)) {
    EXPECT_EQ(bytes[at], 0x8F) << "the padding flag must be clear, which tshark does not check";
  }
}

Capture captureFeedback(const Reports& arrivals) {
  const auto generator = kovi::TwccFeedbackGeneratorImpl::create(1024);
  Capture capture;
  uint8_t count = 0;
  const auto build = [&](uint64_t nowUs) {
    Bytes bytes(1200);
    bytes.resize(generator->buildFeedbackDefault(bytes.data(), bytes.size(), 1, 2, count++, nowUs));
    expectPlainPadding(bytes);
    capture.add(bytes);
  };

  uint64_t ticks = arrivals.front().ticks;
  for (const Report& arrival : arrivals) {
    // Extends the 32-bit ticks to 64 bits. The difference modulo 2^32 holds across the wrap: from
    // 4294967295 to 0 it is 1. This relies on arrivals sorted by time.
    ticks += static_cast<uint32_t>(arrival.ticks - ticks);
    generator->onPacketReceived(ticks * 250, arrival.sequence, 0);
    while (generator->timeUntilNextFeedback(ticks * 250) == 0) build(ticks * 250);
  }
  while (generator->pendingCount() != 0) build(ticks * 250);
  return capture;
}

// Follows the printed text line by line: a reference time sets the running ticks, and each delta
// moves them on. The set folds equal repeats of a report into one, while a repeat with another
// time would remain and fail the comparison.
std::set<Report> decodeWithTshark(const Capture& capture) {
  const lumo::test::TemporaryFile file(capture.content());
  const std::string command = "tshark -n -d udp.port==5005,rtcp -O rtcp -r '" + file.Path() + "'";
  FILE* const output = popen(command.c_str(), "r");
  std::set<Report> reports;
  uint32_t ticks = 0;
  for (char line[1024]; output != nullptr && std::fgets(line, sizeof line, output) != nullptr;) {
    int number = 0;
    double deltaMs = 0;
    if (std::sscanf(line, " Reference Time: %d", &number) == 1) {
      ticks = static_cast<uint32_t>(number) * 256;
    } else if (std::sscanf(line, " Recv Delta: %*s %*s Delta: [seq: %d] %lf", &number, &deltaMs) ==
               2) {
      // Four ticks make a millisecond, so 1.25 ms are 5. A negative delta wraps in the cast, and
      // adding it then subtracts.
      ticks += static_cast<uint32_t>(std::lround(deltaMs * 4));
      reports.insert({static_cast<uint16_t>(number), ticks});
    }
    for (const char* complaint : {"Malformed", "Expert Info"}) {
      EXPECT_EQ(std::string_view(line).find(complaint), std::string_view::npos) << line;
    }
  }
  // pclose may only be given an open pipe, hence the order of the two conditions.
  EXPECT_TRUE(output != nullptr && pclose(output) == 0) << "tshark is needed: " << command;
  return reports;
}

TEST(Tshark, FindsEveryFirstArrivalInTheGeneratorsFeedback) {
  const Traffic cases[] = {
      {"clean", 0, 0, 2000, 1, 0},
      {"random loss", 20, 1, 4000, 1, 0},
      {"bursts of loss", 5, 60, 4000, 1, 0},
      {"reordered and duplicated", 5, 1, 2000, 30'000, 5},
      {"slow, with large deltas", 5, 3, 300'000, 200'000, 0},
      {"faster than a message holds", 10, 9, 100, 3000, 0},
  };
  for (const Traffic& traffic : cases) {
    SCOPED_TRACE(traffic.what);
    const Reports arrivals = makeArrivals(traffic);
    std::set<uint16_t> seen;
    std::set<Report> expected;
    for (const Report& arrival : arrivals) {
      // Only the first copy of a packet is expected. Fewer than 65,536 sequences are covered, so a
      // number seen again is always a duplicate.
      if (seen.insert(arrival.sequence).second) expected.insert(arrival);
    }
    EXPECT_EQ(decodeWithTshark(captureFeedback(arrivals)), expected);
  }
}

}  // namespace
}  // namespace koviv2::test
