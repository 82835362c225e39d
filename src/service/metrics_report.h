#pragma once

#include <functional>

#include <lumo/evaluator_metrics.h>
#include <ozu/config_store.h>

namespace lumo {

/// Runs `report` on the store's thread whenever the engine asks for the bandwidth metrics, until
/// `subscriber` is destroyed.
void SubscribeToMetricsTrigger(ozuStore::OzuConfigHelper& subscriber, std::function<void()> report);

/// Stores the answer where the engine looks for it.
void PublishBandwidthMetrics(ozuStore::OzuConfigHelper& store, const BandwidthMetrics& metrics);

}  // namespace lumo
