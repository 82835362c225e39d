#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kovi/estimator/stream_state.h"

namespace koviv2 {

/// Lines up the packets of one pass by their receive times. Those that arrived together go in the
/// order of their sequences within a stream, and of their send times between streams.
///
/// No single comparison can do both and stay transitive, since a stream's send times need not
/// follow its sequences. So each stream is sorted by itself, and the streams are merged.
class AckedPacketOrder {
 public:
  static constexpr size_t kMaxPackets = 65536;

  /// It allocates only here, for up to `maxStreams` streams in a pass.
  explicit AckedPacketOrder(size_t maxStreams);

  /// Takes the stream's acknowledged packets that arrived more than `slackUs` before the reference,
  /// while there is room.
  void collect(StreamState& stream, uint64_t referenceUs, int64_t slackUs);

  bool empty() const { return m_runs.empty(); }

  /// Calls `visit(stream, packet)` for all that was collected, in order, and then forgets it.
  template <typename Visit>
  void drain(Visit visit) {
    while (m_runs.size() > 1) {
      const auto run = earliestRun();
      visit(*run->stream, *m_packets[run->next]);
      if (++run->next == run->end) m_runs.erase(run);
    }
    // The last run is in order by itself. It stays until its end, so that the pass is not empty.
    if (!empty()) {
      Run& run = m_runs.front();
      while (run.next != run.end) visit(*run.stream, *m_packets[run.next++]);
      m_runs.clear();
    }
    m_packets.clear();
  }

 private:
  /// One stream's packets that are still to be visited, as indices; never empty.
  struct Run {
    StreamState* stream = nullptr;
    size_t next = 0;
    size_t end = 0;
  };

  std::vector<Run>::iterator earliestRun();

  std::vector<PacketRecord*> m_packets;
  std::vector<Run> m_runs;
};

}  // namespace koviv2
