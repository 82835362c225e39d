#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "simulated_call/link.h"
#include "simulated_call/road.h"
#include "simulated_call/scenario.h"
#include "simulated_call/service.h"
#include "simulated_call/timeline.h"

namespace sim {

/// The sending end: the services, and the road that sets their rates.
class CSender {
 public:
  CSender(const Scenario& scenario, CLink& link, CTimeline& timeline);

  /// Call it once a millisecond.
  void Tick(uint64_t nowUs);

 private:
  void TakeFeedback(const Feedback& feedback, uint64_t nowUs);
  void Send(size_t service, uint64_t nowUs);

  CLink& m_link;
  CTimeline& m_timeline;
  std::deque<CService> m_services;  ///< A deque never moves what the listeners refer to.
  const std::unique_ptr<CRoad> m_road;
};

}  // namespace sim
