#pragma once

#include <cstdint>

#include <zu/export.h>

namespace ozu {

/// The kind of network that the device is on.
enum class eNetworkStatus : uint32_t {
  Unknown = 0,
  Wired = 1,
  Wifi = 2,
  Cellular2G = 3,
  Cellular3G = 4,
  Bluetooth = 5,
  Vpn = 6,
  Loopback = 7,
  Satellite = 8,
  Cellular = 9,
  Cellular4G = 10,
  Cellular5G = 11,
};

}  // namespace ozu

/// Stored bandwidth histories are keyed by these names, so they must never change.
ZU_API const char* NetWorkTypeToString(ozu::eNetworkStatus type);
