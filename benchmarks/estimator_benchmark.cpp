// Transport-wide congestion control at 1,000 packets a second, with feedback four times a second.

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/twcc_feedback_generator_impl.h"
#include "kovi/estimator/twcc_status_iterator.h"
#include "support/heap_use.h"

namespace koviv2 {
namespace {

using lumo::bench::HeapUse;

// Packets leave 1 ms apart, so one feedback covers 250 ms and 240 of them make the minute below.
constexpr uint32_t kPacketsPerFeedback = 250;
constexpr uint32_t kFeedbacksPerMinute = 240;
constexpr uint16_t kPacketSize = 1200;
constexpr uint32_t kMediaId = 1;

/// The packets of one feedback, and that feedback.
struct Round {
  struct Packet {
    uint64_t sendUs;
    // The mark for a loss is unambiguous because recordCall starts its clock at one second, so no
    // real arrival is 0.
    uint64_t arrivalUs;  ///< 0 for a packet that is lost.
    uint16_t sequence;
  };

  std::array<Packet, kPacketsPerFeedback> packets;
  std::vector<uint8_t> feedback;
  uint64_t endUs;
};

// Plays the arrivals of a round into the generator and returns the length of the feedback written
// to the buffer. A lost packet is simply not reported, which leaves a gap in the sequence numbers.
uint32_t generate(TwccFeedbackGenerator& generator, const Round& round, uint8_t count,
                  std::vector<uint8_t>& buffer) {
  for (const Round::Packet& packet : round.packets) {
    if (packet.arrivalUs != 0) generator.onPacketReceived(packet.arrivalUs, packet.sequence, 0);
  }
  return generator.buildFeedback(buffer.data(), buffer.size(), 1, 2, count, 1, round.endUs);
}

/// A call over a path of 20 ms with up to 1 ms of jitter.
std::vector<Round> recordCall(int64_t roundCount, int64_t lossPercent) {
  std::vector<Round> rounds(static_cast<size_t>(roundCount));
  const auto generator = kovi::TwccFeedbackGeneratorImpl::create(1024);
  // The fixed seed makes the same losses and jitter in every run, so results can be compared.
  std::mt19937 random(1);
  uint64_t nowUs = 1'000'000;
  uint16_t sequence = 0;
  uint8_t count = 0;
  for (Round& round : rounds) {
    for (Round::Packet& packet : round.packets) {
      // Sends are 1000 us apart and the jitter is at most 999 us, so arrivals keep the order of
      // the sequence numbers.
      nowUs += 1000;
      const bool isLost = static_cast<int64_t>(random() % 100) < lossPercent;
      // The sequence starts at 1 and wraps at 16 bits, which a call of ten minutes with its
      // 600,250 packets does nine times.
      packet = {nowUs, isLost ? 0 : nowUs + 20'000 + random() % 1000, ++sequence};
    }
    // The last packet arrives at most 20,999 us after it was sent, so the round ends after all its
    // arrivals.
    round.endUs = nowUs + 40'000;
    round.feedback.resize(1200);
    // The vector is first given room for 1200 bytes and then cut to the length that generate
    // returns.
    round.feedback.resize(generate(*generator, round, count++, round.feedback));
  }
  return rounds;
}

// Replays a round to the estimator. The sends go first, because the feedback refers to them by
// sequence number.
void estimate(BandwidthEstimator& estimator, const Round& round) {
  for (const Round::Packet& packet : round.packets) {
    estimator.onTwccPacketSent(kMediaId, packet.sendUs, kPacketSize, packet.sequence, 0, 0);
  }
  estimator.onRtcpFeedback(kMediaId, round.endUs, round.feedback.data(),
                           static_cast<uint32_t>(round.feedback.size()));
  estimator.process(round.endUs);
}

/// For a benchmark whose iteration is a minute of the call.
void reportTimePer(const char* unit, benchmark::State& state) {
  // An iteration covers 250 * 240 = 60,000 units. The inverted rate gives the time for one of
  // them, so an iteration of 6 ms shows as 100 ns.
  state.counters[unit] = {
      kPacketsPerFeedback * kFeedbacksPerMinute,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert};
}

void GeneratorRecordAndBuild(benchmark::State& state) {
  const std::vector<Round> rounds = recordCall(kFeedbacksPerMinute, state.range(0));
  const auto generator = kovi::TwccFeedbackGeneratorImpl::create(1024);
  std::vector<uint8_t> buffer(1200);
  const HeapUse heap;
  for (auto _ : state) {
    // Every iteration replays the same sequence numbers from 1, so the state left by the one
    // before has to go first.
    generator->reset();
    for (const Round& round : rounds)
      benchmark::DoNotOptimize(generate(*generator, round, 0, buffer));
  }
  heap.ReportAllocations(state);
  reportTimePer("packet", state);
}
BENCHMARK(GeneratorRecordAndBuild)->ArgName("loss%")->Arg(0)->Arg(1)->Arg(10);

void ReaderParseAndWalk(benchmark::State& state) {
  const std::vector<Round> rounds = recordCall(kFeedbacksPerMinute, state.range(0));
  const HeapUse heap;
  for (auto _ : state) {
    for (const Round& round : rounds) {
      ReadCursor cursor(round.feedback.data(), round.feedback.size());
      const TwccFeedbackPacket message = TwccFeedbackPacket::parse(cursor).value();
      // Folds the fields into a value that is used below, so the compiler can't drop the walk.
      uint32_t sum = 0;
      for (TwccStatusIterator status(message); !status.atEnd(); status.next()) {
        sum += status.current().sequence ^ status.current().time;
      }
      benchmark::DoNotOptimize(sum);
    }
  }
  heap.ReportAllocations(state);
  reportTimePer("status", state);
}
BENCHMARK(ReaderParseAndWalk)->ArgName("loss%")->Arg(0)->Arg(1)->Arg(10);

/// Times the last minute of a call, with both estimators on. The first round makes the stream, and
/// comes before that minute.
void EstimatorSendFeedbackAndProcess(benchmark::State& state) {
  const std::vector<Round> rounds =
      recordCall(1 + state.range(1) * kFeedbacksPerMinute, state.range(0));
  // For ten minutes there are 2401 rounds: round 0 makes the stream, 1 to 2160 run untimed and
  // 2161 to 2400 are timed. For one minute the untimed stretch is empty.
  const auto timed = rounds.end() - kFeedbacksPerMinute;
  int64_t allocations = 0;
  for (auto _ : state) {
    // Starts before the estimator exists, so the heap counter includes it. The second tracker
    // below starts after the first round and leaves the set-up out.
    const HeapUse whole;
    const auto estimator = BandwidthEstimatorImpl::create({.estimatorEnabled = 1, .lbeEnabled = 1});
    estimate(*estimator, rounds.front());

    const HeapUse running;
    const auto play = [&](const Round& round) { estimate(*estimator, round); };
    std::for_each(rounds.begin() + 1, timed, play);
    const auto start = std::chrono::steady_clock::now();
    std::for_each(timed, rounds.end(), play);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Covers the untimed rounds after the first as well as the timed minute. The sum is reported
    // without averaging, so even a single allocation shows.
    allocations += running.Allocations();
    // Read while the estimator is still alive. Each iteration overwrites the value, so the last
    // one is reported.
    state.counters["heap"] = {static_cast<double>(whole.BytesHeld()), benchmark::Counter::kDefaults,
                              benchmark::Counter::kIs1024};
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  reportTimePer("packet", state);
}
BENCHMARK(EstimatorSendFeedbackAndProcess)
    ->ArgNames({"loss%", "minute"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 10})
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
}  // namespace koviv2
