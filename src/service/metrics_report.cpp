/*
 * Carries the engine's request for bandwidth metrics and the answer over two keys of one config
 * group. An event on the first key runs the caller's callback, and the second key takes the
 * metrics as a binary value.
 */
#include "service/metrics_report.h"

#include <utility>

#include <zu/config_data.h>

namespace lumo {
namespace {

constexpr const char* kTriggerKey = "Metrics_trigger_evaluated_bw";
constexpr const char* kReportKey = "Metrics_evaluated_bw";
constexpr auto kGroup = ozuStore::OzuConfigGroup::Metrics;

}  // namespace

void SubscribeToMetricsTrigger(ozuStore::OzuConfigHelper& subscriber,
                               std::function<void()> report) {
  subscriber.SubscribeConfig(
      kTriggerKey, [run = std::move(report)](const ozuStore::OzuConfigEvent&) { run(); }, kGroup,
      /*thread=*/nullptr, /*deliverStored=*/true);
}

void PublishBandwidthMetrics(ozuStore::OzuConfigHelper& store, const BandwidthMetrics& metrics) {
  // The struct goes out byte for byte, so its reader needs the same layout, padding included.
  char bytes[sizeof metrics];
  ConfigData::SafeCopy(&metrics, bytes, sizeof bytes);
  store.SetOzuConfig(kReportKey, ConfigData(bytes, sizeof bytes), kGroup, /*persist=*/false,
                     /*silent=*/false);
}

}  // namespace lumo
