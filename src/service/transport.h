/*
 * Turns an isUdp flag into the connection type or its printable name; false means TCP.
 */
#pragma once

#include <lumo/adjustment_policy.h>

namespace lumo {

constexpr ConnectionType ToConnectionType(bool isUdp) {
  return isUdp ? ConnectionType::Udp : ConnectionType::Tcp;
}

constexpr const char* TransportName(bool isUdp) { return isUdp ? "UDP" : "TCP"; }

}  // namespace lumo
