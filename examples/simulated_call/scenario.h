#pragma once

// Everything that decides a call. The same scenario gives the same call on every platform.

#include <cstdint>
#include <string>
#include <vector>

#include "simulated_call/units.h"

namespace sim {

/// Who decides the rates.
enum class RoadKind {
  Legacy,     ///< The legacy controller, from the receiver's feedback records.
  FreshApi,   ///< The session-based controller, which sizes FEC and retransmission too.
  Estimator,  ///< The transport-wide estimator, with the legacy controller to divide its estimate.
};

enum class Transport { Udp, Tcp };

enum class MediaKind { Audio, Video };

struct ServiceSpec {
  std::string name;
  MediaKind kind = MediaKind::Video;
  uint32_t minKbps = 0;
  uint32_t maxKbps = 0;
  uint32_t frameMs = 0;
  uint32_t frameUnitBytes = 1;  ///< A frame is a multiple of this, and waits until it can have one.
};

struct LinkStep {
  uint32_t kbps = 0;
  uint32_t seconds = 0;
  bool losesFeedback = false;
};

struct LinkSpec {
  /// The call lasts as long as these. The defaults are those of RFC 8867, section 5.1.
  std::vector<LinkStep> steps = {{1000, 40}, {2500, 20}, {600, 20}, {1000, 20}};
  uint32_t delayMs = 50;  ///< One way.
  uint32_t queueMs = 300;
  double loss = 0;  ///< At random, on the way to the bottleneck.
  uint32_t seed = 1;
  Transport transport = Transport::Udp;
};

struct Scenario {
  RoadKind road = RoadKind::Legacy;
  std::string policy = "shift-downgrade";
  std::vector<ServiceSpec> services = {
      {.name = "audio", .kind = MediaKind::Audio, .minKbps = 24, .maxKbps = 56, .frameMs = 20},
      {.name = "video", .kind = MediaKind::Video, .minKbps = 100, .maxKbps = 2500, .frameMs = 40},
  };
  uint32_t startKbps = 0;  ///< 0 leaves the start to the controller.
  uint64_t clockStartUs = 1000 * kUsPerSec;
  LinkSpec link{};
};

}  // namespace sim
