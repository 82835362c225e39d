#pragma once

#include <cstdint>
#include <memory>

#include "simulated_call/legacy_road.h"

namespace sim {

/// The engine feeds the transport-wide estimator, and hands its estimate to the legacy controller
/// with each report. The controller divides that in place of its own.
class CEstimatorRoad : public CLegacyRoad {
 public:
  /// The controller reads these toggles as it is initialised, so set them before making the road.
  static void SetFeatureToggles();

  explicit CEstimatorRoad(const Scenario& scenario);

  void OnSending(Packet& packet) override;
  void OnReport(Report report, uint64_t nowUs) override;
  void OnTransportFeedback(const TransportFeedback& feedback, uint64_t nowUs) override;

 private:
  uint64_t EstimateBps() const override;

  const std::shared_ptr<koviv2::BandwidthEstimator> m_estimator = lumo::GetBandwidthEstimatorEx();
  uint32_t m_estimateKbps = 0;
};

}  // namespace sim
