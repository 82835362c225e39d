#pragma once

// What travels from the receiver back to the sender.

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include <lumo/freshapi_controller.h>
#include <lumo/network_metric.h>

namespace sim {

/// How one service is doing.
struct Report {
  size_t service = 0;
  lumo::NetworkMetric metric{};
  lumo::FecFeedbackStats fec{};
  uint64_t echoedSentUs = 0;  ///< Of the packet that prompted it, which gives the round trip.
};

/// Asks for a media packet again.
struct Nack {
  size_t service = 0;
  uint32_t sequence = 0;
};

/// When each packet arrived, as RTCP.
struct TransportFeedback {
  std::vector<uint8_t> bytes;
};

using Feedback = std::variant<Report, Nack, TransportFeedback>;

}  // namespace sim
