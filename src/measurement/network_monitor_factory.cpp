/*
 * Builds the network monitor that suits a connection type, gives it its log prefix and adjustment
 * policy, and hands it out either as an owning pointer or as a raw one.
 */
#include "measurement/network_monitor.h"
#include "measurement/tcp_network_monitor.h"
#include "measurement/udp_network_monitor.h"

namespace lumo {
namespace {

std::unique_ptr<CNetworkMonitor> ChooseMonitor(ConnectionType connection, AdjustmentPolicy policy) {
  if (connection == ConnectionType::Tcp) return std::make_unique<CTCPNetworkMonitor>();
  if (connection != ConnectionType::Udp) return nullptr;
  // The policy decides the class for UDP alone; TCP gets the same class under each policy.
  if (policy == AdjustmentPolicy::LossBased) return std::make_unique<CUDPNetworkMonitorLossBased>();
  return std::make_unique<CUDPNetworkMonitor>();
}

}  // namespace

std::unique_ptr<CNetworkMonitor> MakeNetworkMonitor(ConnectionType connection,
                                                    AdjustmentPolicy policy,
                                                    const std::string& logPrefix) {
  std::unique_ptr<CNetworkMonitor> monitor = ChooseMonitor(connection, policy);
  // A connection type other than TCP or UDP leaves this null, and null is what the caller gets.
  if (monitor) {
    monitor->SetLogPrefix(logPrefix);
    monitor->SetAdjustmentPolicy(policy);
  }
  return monitor;
}

INetworkMonitor* CreateNetworkMonitor(ConnectionType connection, AdjustmentPolicy policy) {
  // Ownership passes to the caller, who gives the monitor back through DestroyNetworkMonitor.
  return MakeNetworkMonitor(connection, policy).release();
}

void DestroyNetworkMonitor(INetworkMonitor* monitor) { delete monitor; }

}  // namespace lumo
