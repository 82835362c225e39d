/*
 * Registers each service with a listener that turns the controller's allocation, in bytes per
 * second, into a Share in bits per second, and passes the total on to the road.
 */
#include "simulated_call/legacy_road.h"

#include <algorithm>
#include <memory>

namespace sim {

class CLegacyRoad::CListener : public lumo::IQoSServiceListener {
 public:
  CListener(CLegacyRoad& road, CService& service) : m_road(road), m_service(service) {}

  void OnBandwidthAllocated(lumo::BandwidthState reason, const lumo::NetworkMonitorReport*,
                            uint32_t allocated, uint32_t total, uint8_t /*serviceKind*/,
                            bool /*isInsufficient*/, bool /*isEstimatorDriven*/) override {
    const uint32_t allocatedBps = allocated * kBitsPerByte;
    // Media stops at the service's maximum, so the subtraction below cannot wrap. Given 2,500
    // kbit/s with a maximum of 2,000, the other 500 go to rtxBps while probing and are otherwise
    // left unused.
    Share share{.mediaBps = std::min(allocatedBps, m_service.Setup().maxKbps * kBpsPerKbps)};
    if (reason & lumo::BANDWIDTH_PROBING) {
      share.isProbing = true;
      share.rtxBps = allocatedBps - share.mediaBps;
    }
    m_service.SetShare(share);
    m_road.SetTotalBps(total * kBitsPerByte);
  }

 private:
  CLegacyRoad& m_road;
  CService& m_service;
};

void CLegacyRoad::AddService(CService& service) {
  Register(service.Setup(), std::make_unique<CListener>(*this, service), {});
}

}  // namespace sim
