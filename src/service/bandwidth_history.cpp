/*
 * Turns the bandwidths that calls have asked for and reached, kept by network type, into JSON text
 * and back, and looks up the pairs of one network. Writing builds a tree of JSON values and
 * converts it in one go. Reading goes the other way, from the network map to each list and then to
 * each pair, and an empty optional carries a failure up from the inner steps. Nothing is kept here
 * between calls: the caller owns the history and the text.
 */
#include "service/bandwidth_history.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "foundations/json_value.h"
#include "foundations/service_trace.h"

namespace lumo {
namespace {

constexpr const char* kWriter = "CAdaptiveInitBandwidth:serializeNetworkBandwidthMapToString";
constexpr const char* kReader = "CAdaptiveInitBandwidth:parseNetworkBandwidthMapFromString";

// Each pair becomes an object of its own, as in [{"250000":180000},{"250000":200000}]. This keeps
// the order and lets the same request occur twice, which a single object with requests as keys
// could not.
JsonValue ToJson(const BandwidthPairs& pairs) {
  JsonValue list;
  list.kind = JsonKind::Array;
  for (const BandwidthPair& pair : pairs) {
    list.elements.emplace_back(
        JsonObject{{std::to_string(pair.requested), JsonValue(pair.reached)}});
  }
  return list;
}

std::optional<uint32_t> ParseBandwidth(const std::string& digits, const void* owner) {
  const auto isDigit = [](char letter) { return letter >= '0' && letter <= '9'; };
  // from_chars stops at the first character that it cannot use and would read "12a" as 12, so
  // anything but digits is turned away beforehand.
  if (digits.empty() || !std::ranges::all_of(digits, isDigit)) {
    SERVICE_TRACE_OF(Warning, owner, kReader << ". Invalid bandwidth string: " << digits);
    return std::nullopt;
  }
  uint32_t bandwidth = 0;
  // Only the range can still fail here: "4294967295" fits into 32 bits, while "4294967296" is
  // refused.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), bandwidth).ec != std::errc()) {
    SERVICE_TRACE_OF(Warning, owner, kReader << ". Failed to parse bandwidth: " << digits);
    return std::nullopt;
  }
  return bandwidth;
}

/// A pair whose request cannot be read is left out; anything else that is wrong spoils the list.
std::optional<BandwidthPairs> ParsePairs(const JsonValue& list, const void* owner) {
  if (list.kind != JsonKind::Array) {
    SERVICE_TRACE_OF(Info, owner,
                     kReader << ". JSON: Failed to get list of bandwidth pairs : " << list.kind);
    return std::nullopt;
  }
  BandwidthPairs pairs;
  for (const JsonValue& element : list.elements) {
    if (element.kind != JsonKind::Object) {
      SERVICE_TRACE_OF(Info, owner,
                       kReader << ". JSON: Failed to unpack bandwidth pairs : " << element.kind);
      return std::nullopt;
    }
    // An object with several members is accepted too, and each readable member gives a pair.
    for (const auto& [digits, reached] : element.members) {
      if (const auto requested = ParseBandwidth(digits, owner)) {
        pairs.push_back({*requested, reached.unsignedValue});
      }
    }
  }
  return pairs;
}

}  // namespace

BandwidthPairs getBandwidthHistory(const NetworkHistory& history, const std::string& network) {
  const auto found = history.find(network);
  // An unknown network and one with an empty list give the same empty answer. The end check must
  // precede the use of found->second.
  if (network.empty() || found == history.end() || found->second.empty()) return {};
  SERVICE_TRACE_BARE(Info,
                     "CAdaptiveInitBandwidth:getBandwidthHistory, Retrieved Bandwidth History from "
                     "internal map for Network:"
                         << network << " Size:" << found->second.size());
  return found->second;
}

// The text is overwritten in either case, so its old content is lost on failure too.
bool serializeNetworkBandwidthMapToString(const NetworkHistory& history, std::string& text) {
  JsonObject networks;
  for (const auto& [network, pairs] : history) networks.emplace(network, ToJson(pairs));
  text = JsonValue::ObjectToString(JsonValue(networks));
  if (text.empty()) {
    SERVICE_TRACE_BARE(Info, kWriter << " FAILED to convert bandwidth history map");
    return false;
  }
  SERVICE_TRACE_BARE(Info, kWriter << ", Converted Bandwidthhistory to Json:" << text);
  return true;
}

bool parseNetworkBandwidthMapFromString(const std::string& text, NetworkHistory& history,
                                        const void* owner) {
  if (text.empty()) {
    SERVICE_TRACE_OF(Info, owner, kReader << ". Nothing to parse");
    return false;
  }
  // Going through c_str() ends the view at the first NUL, so a terminator or padding stored within
  // the string does not reach the parser.
  const std::string_view untilNul = text.c_str();
  const JsonValue networks = JsonValue::ParseText(untilNul);
  if (networks.kind != JsonKind::Object) {
    SERVICE_TRACE_OF(Info, owner,
                     kReader << ". JSON: Failed to deserialize network map " << networks.kind);
    return false;
  }

  for (const auto& [network, list] : networks.members) {
    auto pairs = ParsePairs(list, owner);
    if (!pairs) return false;
    // A network that the history already holds has its pairs replaced, not extended. Networks
    // stored before a bad list stay in the history although the answer is then false.
    history[network] = std::move(*pairs);
  }
  if (history.empty()) {
    SERVICE_TRACE_OF(Info, owner,
                     kReader << " FAILED to get bandwidth history map from : " << text);
    return false;
  }
  SERVICE_TRACE_OF(Info, owner, kReader << ", Retrieving Bandwidthhistory from Json: " << text);
  return true;
}

}  // namespace lumo
