#pragma once

#include <memory>

#include <lumo/bandwidth_controller.h>

namespace lumo {

struct ReferenceReleaser {
  void operator()(IQoSBandwidthControllerCommon* controller) const {
    controller->ReleaseReference();
  }
};

/// One reference of a controller. Dropping the last destroys the controller, which waits for its
/// timer and its subscriptions, so none of its locks may be held then, nor the manager's.
using ControllerHandle = std::unique_ptr<IQoSBandwidthControllerCommon, ReferenceReleaser>;

inline ControllerHandle Retain(IQoSBandwidthControllerCommon& controller) {
  controller.AddReference();
  return ControllerHandle(&controller);
}

}  // namespace lumo
