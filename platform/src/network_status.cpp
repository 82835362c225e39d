/*
 * Looks names up by the enum's numeric value, so the table must keep the enum's order; values past
 * its end read "Unknown".
 */
#include <iterator>

#include <ozu/network_status.h>

const char* NetWorkTypeToString(ozu::eNetworkStatus type) {
  static constexpr const char* kNames[] = {"Unknown",   "Wired",     "Wifi", "2G",
                                           "3G",        "Bluetooth", "VPN",  "Loopback",
                                           "Satellite", "Cellular",  "4G",   "5G"};
  const auto index = static_cast<uint32_t>(type);
  return kNames[index < std::size(kNames) ? index : 0];
}
