#pragma once

#include "simulated_call/road.h"

namespace sim {

/// The legacy controller gives each service one number. What to protect with it is the engine's
/// affair, and this one protects nothing.
class CLegacyRoad : public CRoad {
 public:
  explicit CLegacyRoad(const Scenario& scenario, bool withEstimator = false)
      : CRoad(scenario, lumo::LumoCreateBandwidthController, withEstimator) {}

  void AddService(CService& service) override;

 private:
  class CListener;
};

}  // namespace sim
