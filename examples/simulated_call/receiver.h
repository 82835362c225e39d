#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lumo/lumo.h>

#include "simulated_call/link.h"
#include "simulated_call/loss_recovery.h"
#include "simulated_call/scenario.h"
#include "simulated_call/timeline.h"

namespace sim {

/// The receiving end. It shows every packet to lumo's feedback generators, and sends back what they
/// write.
class CReceiver {
 public:
  CReceiver(const Scenario& scenario, CLink& link, CTimeline& timeline);

  /// Call it once a millisecond.
  void Tick(uint64_t nowUs);

 private:
  struct Destroyer {
    void operator()(lumo::IQoSFeedbackGenerator* generator) const {
      lumo::DestroyFeedbackGeneratorEx(generator);
    }
  };

  /// A record speaks for one service, so each has its own generator.
  struct Stream {
    std::unique_ptr<lumo::IQoSFeedbackGenerator, Destroyer> generator;
    /// Kept from report to report: the generator leaves alone what it has no news of.
    lumo::NetworkMetric metric{};
    CLossRecovery recovery{};
  };

  void Receive(const Packet& packet, uint64_t nowUs);
  void Repair(const Packet& packet, uint64_t nowUs);
  void SendReport(const Packet& prompt, uint64_t nowUs);
  void SendNacks(size_t service, uint64_t nowUs);
  void SendTransportFeedback(uint64_t nowUs);

  CLink& m_link;
  CTimeline& m_timeline;
  std::vector<Stream> m_streams;
  std::unique_ptr<koviv2::TwccFeedbackGenerator> m_twcc;  ///< On the estimator's road only.
  uint8_t m_twccCount = 0;
};

}  // namespace sim
