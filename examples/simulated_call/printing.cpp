/*
 * Prints a call's timeline as a table for the screen or as CSV. Both take their columns from
 * ColumnsOf, where a column pairs its heading with a function that draws one number from a Tally,
 * so a column added there appears in both outputs. The table folds the call's seconds into rows
 * and sums up the whole call below them, while the CSV asks the timeline for one second at a time.
 */
#include "simulated_call/printing.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

namespace sim {
namespace {

constexpr uint32_t kMaxTableRows = 25;
constexpr int kMinColumnWidth = 5;
constexpr int kRatioDecimals = 3;
// Indexed by the value of PacketKind, so the order must follow that enum.
constexpr std::array<const char*, kPacketKinds> kKindNames = {"media", "fec", "rtx", "pad"};

struct Column {
  std::string group;  ///< With the name, it is unique.
  std::string name;
  std::function<double(const Tally&)> value;
  int decimals = 0;

  // The extra one is the gap between columns: "capacity" gets 9 characters, and "fec" gets the
  // minimum of 5 and so 6.
  int Width() const { return 1 + std::max(kMinColumnWidth, static_cast<int>(name.size())); }
};

std::vector<Column> ColumnsOf(const Scenario& scenario) {
  // SentKbps is overloaded, so it needs a lambda where the other members can be named directly.
  std::vector<Column> columns = {
      {"link", "capacity", &Tally::CapacityKbps},
      {"call", "estimate", &Tally::EstimateKbps},
      {"call", "sent", [](const Tally& tally) { return tally.SentKbps(); }},
  };
  for (size_t service = 0; service < scenario.services.size(); ++service) {
    for (size_t kind = 0; kind < kPacketKinds; ++kind) {
      // Captures by value, because the function is called long after both loop variables are gone.
      columns.push_back(
          {scenario.services[service].name, kKindNames[kind], [=](const Tally& tally) {
             return tally.SentKbps(service, static_cast<PacketKind>(kind));
           }});
    }
  }
  columns.push_back({"queue", "p50_ms", [](const Tally& tally) { return tally.QueueMs(50); }});
  columns.push_back({"loss", "link", &Tally::Loss, kRatioDecimals});
  columns.push_back({"loss", "media", &Tally::ResidualLoss, kRatioDecimals});
  return columns;
}

void PrintHeading(std::ostream& out, const std::vector<Column>& columns) {
  out << "Rates in kbit/s. The media's loss is what FEC and retransmission left of it.\n";
  out << std::setw(kMinColumnWidth) << "";
  for (const Column& column : columns) out << std::setw(column.Width()) << column.group;
  out << '\n' << std::setw(kMinColumnWidth) << "sec";
  for (const Column& column : columns) out << std::setw(column.Width()) << column.name;
  out << '\n';
}

void PrintSummary(std::ostream& out, const Tally& call) {
  // Relies on the std::fixed that PrintTimeline has set on the stream. The queue's figures are
  // whole numbers, so the precision does not touch them.
  out << "summary: utilisation=" << std::setprecision(2) << call.Utilisation()
      << " queue_p50_ms=" << call.QueueMs(50) << " queue_p95_ms=" << call.QueueMs(95)
      << " loss=" << std::setprecision(kRatioDecimals) << call.Loss() << '\n';
}

}  // namespace

void PrintTimeline(std::ostream& out, const Scenario& scenario, const CTimeline& timeline) {
  const std::vector<Column> columns = ColumnsOf(scenario);
  // Rounds up, so that the rows never exceed the limit: 100 seconds make 25 rows of 4, and 101
  // seconds make 21 rows of 5. An empty call gives a step of 0, but then the loop below does not
  // run at all.
  const uint32_t secondsPerRow = (timeline.Seconds() + kMaxTableRows - 1) / kMaxTableRows;
  out << std::fixed;
  PrintHeading(out, columns);
  for (uint32_t sec = 0; sec < timeline.Seconds(); sec += secondsPerRow) {
    const Tally row = timeline.Between(sec, sec + secondsPerRow);
    out << std::setw(kMinColumnWidth) << sec;
    for (const Column& column : columns) {
      // The width holds for one value only, whereas the precision stays until it is changed, so
      // each cell sets both.
      out << std::setw(column.Width()) << std::setprecision(column.decimals) << column.value(row);
    }
    out << '\n';
  }
  PrintSummary(out, timeline.Whole());
}

void WriteCsv(std::ostream& out, const Scenario& scenario, const CTimeline& timeline) {
  const std::vector<Column> columns = ColumnsOf(scenario);
  out << std::fixed << "sec";
  for (const Column& column : columns) out << ',' << column.group << '_' << column.name;
  out << '\n';
  for (uint32_t sec = 0; sec < timeline.Seconds(); ++sec) {
    const Tally row = timeline.Between(sec, sec + 1);
    out << sec;
    for (const Column& column : columns) {
      out << ',' << std::setprecision(column.decimals) << column.value(row);
    }
    out << '\n';
  }
}

}  // namespace sim
