#pragma once

#include <cstdint>
#include <vector>

#include "simulated_call/road.h"

namespace sim {

/// The session-based controller divides each service's share into media, FEC and retransmission.
class CFreshApiRoad : public CRoad {
 public:
  explicit CFreshApiRoad(const Scenario& scenario);

  void AddService(CService& service) override;
  void OnReport(Report report, uint64_t nowUs) override;

 private:
  class CListener;

  static SessionSpec SessionFor(const ServiceSpec& setup);

  void OnFeedbackMissing(uint64_t nowUs) override;
  void SetRepairDelays();

  lumo::IQoSBandwidthControllerFreshAPI& m_fresh;
  std::vector<uint32_t> m_videoIds;
};

}  // namespace sim
