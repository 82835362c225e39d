/*
 * Turns feedback messages into plain lists of sequences and arrival times, and such lists back
 * into messages, so that tests can compare them by value. Both directions go through the library's
 * own parser and builder; fromHex supplies bytes that do not depend on either.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovi/estimator/twcc_feedback_builder.h"
#include "kovi/estimator/twcc_status_iterator.h"

namespace koviv2::test {

using Bytes = std::vector<uint8_t>;

/// A packet that feedback reports as received.
struct Report {
  uint16_t sequence;
  // In steps of 250 µs, wrapping at 32 bits.
  uint32_t ticks;

  // Orders by sequence first and then by ticks, which lets reports be kept in a std::set.
  auto operator<=>(const Report&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << report.sequence << ":" << report.ticks;
  }
};
using Reports = std::vector<Report>;

/// Spaces are skipped.
inline Bytes fromHex(std::string_view text) {
  std::string digits(text);
  std::erase(digits, ' ');
  // An odd digit at the end is dropped.
  Bytes bytes(digits.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

/// What the feedback messages in a buffer report, up to the first that is malformed.
inline Reports decode(std::span<const uint8_t> bytes) {
  Reports reports;
  ReadCursor cursor(bytes.data(), bytes.size());
  while (const auto message = TwccFeedbackPacket::parse(cursor)) {
    for (TwccStatusIterator status(*message); !status.atEnd(); status.next()) {
      const TwccStatusItem& item = status.current();
      if (item.isReceived()) reports.push_back({item.sequence, item.time});
    }
  }
  return reports;
}

inline Bytes encode(const Reports& reports, uint8_t feedbackCount = 0) {
  // Starts at the largest size and is cut below to what the builder has written.
  Bytes bytes(TwccFeedbackPacket::kMaxSize);
  TwccFeedbackBuilder builder(bytes.size());
  builder.setFeedbackCount(feedbackCount);
  for (const Report& report : reports) builder.addPacket(report.sequence, report.ticks);
  bytes.resize(builder.serialize(bytes.data(), bytes.size()).bytes);
  return bytes;
}

}  // namespace koviv2::test
