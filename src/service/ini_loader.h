#pragma once

// Tuning from the section "QoS" of the engine's ini file. While the section is enabled, every key
// is applied, with the loader's own default for one that is missing.

#include <lumo/bandwidth_evaluator.h>
#include <lumo/network_monitor.h>

namespace lumo {

void LoadEvaluatorOptions(IBandwidthEvaluator& evaluator, bool isUdp);
void LoadMonitorOptions(INetworkMonitor& monitor);

}  // namespace lumo
