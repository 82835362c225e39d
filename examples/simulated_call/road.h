#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <lumo/lumo.h>

#include "simulated_call/feedback.h"
#include "simulated_call/packet.h"
#include "simulated_call/scenario.h"
#include "simulated_call/service.h"
#include "simulated_call/service_contact.h"

namespace sim {

/// The sender's dealings with a controller, as far as they are the same on every road. Setting up
/// throws std::runtime_error when lumo refuses.
class CRoad {
 public:
  virtual ~CRoad() = default;

  /// In the order of the services' indices. The service must outlive the road.
  virtual void AddService(CService& service) = 0;

  /// Before the packet leaves, so that a road can put its own header on it.
  virtual void OnSending(Packet& packet);
  void OnSendBlocked(size_t service);

  virtual void OnReport(Report report, uint64_t nowUs);
  virtual void OnTransportFeedback(const TransportFeedback& /*feedback*/, uint64_t /*nowUs*/) {}

  /// Call it once a millisecond.
  void Tick(uint64_t nowUs);

  /// The bandwidth of the whole call, as the listeners last heard it.
  uint32_t TotalBps() const { return m_totalBps; }

 protected:
  using ControllerFactory = lumo::IQoSBandwidthController* (*)(lumo::QoSGroupKey&);

  /// What only the session-based controller reads of a registration.
  struct SessionSpec {
    kovi::Call::SessionType type = kovi::Call::SessionType::Unknown;
    uint32_t maxBytesPerSec = 0;
    kovi::Call::FecPolicy fecPolicy{};
    kovi::Call::RtxPolicy rtxPolicy{};
  };

  static constexpr uint32_t kCallId = 1;

  CRoad(const Scenario& scenario, ControllerFactory create, bool withEstimator);

  /// Answers the service's id.
  uint32_t Register(const ServiceSpec& setup, std::unique_ptr<lumo::IQoSServiceListener> listener,
                    const SessionSpec& session);

  lumo::IQoSBandwidthController& Controller() { return *m_controller; }
  uint32_t ServiceId(size_t service) const { return m_registrations[service].id; }
  void SetTotalBps(uint32_t bps) { m_totalBps = bps; }

  virtual void OnFeedbackMissing(uint64_t nowUs);

  /// The transport-wide estimate that goes to the controller with each report.
  virtual uint64_t EstimateBps() const { return 0; }

 private:
  struct Registration {
    std::unique_ptr<CServiceContact> contact;
    std::unique_ptr<lumo::IQoSServiceListener> listener;
    uint32_t id = 0;
  };

  struct Releaser {
    void operator()(lumo::IQoSBandwidthController* controller) const { controller->Release(); }
  };

  const bool m_isUdp;
  uint64_t m_feedbackOverdueUs;
  uint32_t m_totalBps = 0;
  std::vector<Registration> m_registrations;
  /// Last, so that it is released while the contacts and listeners still live.
  std::unique_ptr<lumo::IQoSBandwidthController, Releaser> m_controller;
};

}  // namespace sim
