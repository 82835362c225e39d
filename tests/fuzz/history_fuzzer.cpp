// Any text as the stored bandwidth history, read, asked and written back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "service/adaptive_init_bandwidth.h"
#include "service/bandwidth_history.h"

namespace lumo {
namespace {

/// The writer does not escape, so only such names come back unchanged.
bool WritesBackUnchanged(const NetworkHistory& history) {
  for (const auto& [network, pairs] : history) {
    for (const char letter : network) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and count as
      // control characters.
      if (letter == '"' || letter == '\\' || static_cast<unsigned char>(letter) < 0x20)
        return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace lumo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  FuzzedDataProvider input(data, size);
  // Drawn first, since the text takes the rest of the input.
  const auto requested = input.ConsumeIntegral<uint32_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  NetworkHistory history;
  parseNetworkBandwidthMapFromString(text, history, nullptr);
  std::string written;
  serializeNetworkBandwidthMapToString(history, written);
  NetworkHistory reread;
  parseNetworkBandwidthMapFromString(written, reread, nullptr);
  // The two readings are compared, not the texts, so the writer need not keep the form of the
  // input.
  if (WritesBackUnchanged(history) && reread != history) std::abort();

  CAdaptiveInitBandwidth adaptive;
  adaptive.LoadBandwidthHistory(text);
  // Starts at 0, so a lookup that sets nothing still hands a defined value to the call after it.
  uint32_t suggested = 0;
  adaptive.LookupAndGetSuggestedInitBandwidth(requested, suggested);
  adaptive.AddToBandwidthHistory(suggested, requested);
  adaptive.SerializeBandwidthHistory(written);
  return 0;
}
