/*
 * Puts one lock around a transport-wide feedback generator, so that packet arrivals and the
 * building of feedback can come from different threads. Calls pass through a single Guarded member
 * to the implementation, with their arguments in the same order. The class is local to this file,
 * and the factory at the end hands it out as the plain interface.
 */
#include <cstdint>

#include <kovi/twcc_feedback_generator.h>
#include <lumo/receiver.h>

#include "kovi/estimator/twcc_feedback_generator_impl.h"
#include "service/guarded.h"

namespace lumo {
namespace {

/// A transport-wide feedback generator behind a lock.
class CTWCCFeedbackGeneratorProxy final : public koviv2::TwccFeedbackGenerator {
 public:
  void onPacketReceived(uint64_t arrivalUs, uint16_t sequence, uint64_t tag) override {
    m_generator.Forward<&TwccFeedbackGenerator::onPacketReceived>(arrivalUs, sequence, tag);
  }

  uint32_t buildFeedback(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                         uint32_t mediaSsrc, uint8_t feedbackCount, uint16_t maxRepeats,
                         uint64_t nowUs) override {
    return m_generator.Forward<&TwccFeedbackGenerator::buildFeedback>(
        buffer, capacity, senderSsrc, mediaSsrc, feedbackCount, maxRepeats, nowUs);
  }

  uint32_t buildFeedbackDefault(uint8_t* buffer, uint64_t capacity, uint32_t senderSsrc,
                                uint32_t mediaSsrc, uint8_t feedbackCount,
                                uint64_t nowUs) override {
    return m_generator.Forward<&TwccFeedbackGenerator::buildFeedbackDefault>(
        buffer, capacity, senderSsrc, mediaSsrc, feedbackCount, nowUs);
  }

  void reset() override { m_generator.Forward<&TwccFeedbackGenerator::reset>(); }

  uint64_t pendingCount() override {
    return m_generator.Forward<&TwccFeedbackGenerator::pendingCount>();
  }

  uint32_t timeUntilNextFeedback(uint64_t nowUs) override {
    // HasObject is asked first because the answer without a generator has to be kNotDueUs, which
    // is 1 and not 0.
    if (!m_generator.HasObject()) return kNotDueUs;
    return m_generator.Forward<&TwccFeedbackGenerator::timeUntilNextFeedback>(nowUs);
  }

 private:
  static constexpr uint32_t kCapacity = 1024;
  static constexpr uint32_t kNotDueUs = 1;

  // Created together with the proxy; reset() is forwarded to this same object and does not replace
  // it.
  Guarded<TwccFeedbackGenerator> m_generator{kovi::TwccFeedbackGeneratorImpl::create(kCapacity)};
};

}  // namespace

// The proxy comes from a plain new and nothing here keeps the pointer, so the caller has to
// dispose of it.
koviv2::TwccFeedbackGenerator* CreateTWCCFeedbackGeneratorEx() {
  return new CTWCCFeedbackGeneratorProxy;
}

}  // namespace lumo
