#pragma once

#include <cstdint>

namespace koviv2 {

/// The receiver's side of transport-wide congestion control: it remembers recent arrivals, and
/// writes them as RTCP feedback messages (packet type 205, format 15) for the engine to send.
/// Times are on one steady clock.
class TwccFeedbackGenerator {
 public:
  virtual ~TwccFeedbackGenerator() = default;

  /// A packet with a transport sequence number has arrived. A number that arrives twice is
  /// reported once, with its first time. The tag is not used.
  virtual void onPacketReceived(uint64_t arrivalUs, uint16_t sequence, uint64_t tag) = 0;

  /// Writes whole messages, 1248 bytes at most, and answers their length: 0 with nothing to report
  /// or a capacity below 36. What does not fit waits for the next call.
  ///
  /// An arrival is reported in `maxRepeats` feedbacks (held to 1..5), so that one may be lost.
  /// `feedbackCount` numbers the message, and is the caller's to advance. Arrivals more than 8 s
  /// apart need a second message, which takes the next number.
  virtual uint32_t buildFeedback(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                                 uint32_t mediaSsrc, uint8_t feedbackCount, uint16_t maxRepeats,
                                 uint64_t nowUs) = 0;

  /// `buildFeedback` with three repeats.
  virtual uint32_t buildFeedbackDefault(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                                        uint32_t mediaSsrc, uint8_t feedbackCount,
                                        uint64_t nowUs) = 0;

  /// Forgets the arrivals.
  virtual void reset() = 0;

  /// The arrivals held.
  virtual uint64_t pendingCount() = 0;

  /// In µs; 0 when a feedback is due. That is about four times a second, and sooner when arrivals
  /// pile up.
  virtual uint32_t timeUntilNextFeedback(uint64_t nowUs) = 0;
};

}  // namespace koviv2
