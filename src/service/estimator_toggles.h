#pragma once

#include <kovi/bandwidth_estimator.h>
#include <ozu/config_store.h>

namespace lumo {

/// Applies the call's toggles for the loss-based estimator. Does nothing without a call id.
void ConfigureLBEToggles(koviv2::BandwidthEstimatorSettings& settings,
                         const ozuStore::OzuConfigHelper& store);

}  // namespace lumo
