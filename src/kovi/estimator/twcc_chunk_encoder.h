#pragma once

#include <cstdint>

#include "kovi/estimator/byte_cursor.h"
#include "kovi/estimator/twcc_chunk.h"

namespace koviv2 {

/// Packs the statuses of one message into chunks. Symbols gather in a vector until they fill a
/// chunk or turn out to be a run; at most one of the two is open.
class TwccChunkEncoder {
 public:
  explicit TwccChunkEncoder(WriteCursor& output) : m_output(output) {}

  /// A received packet, and the number of packets lost just before it.
  void add(uint32_t lost, TwccStatus status) {
    if (lost != 0) addLost(lost);
    if (m_runLength != 0 && status == m_runStatus && m_runLength < TwccChunk::kMaxRunLength) {
      ++m_runLength;
    } else {
      addSymbol(status);
    }
  }

  /// Writes what is still open.
  void finish();

 private:
  void addLost(uint32_t lost);
  void addSymbol(TwccStatus status);
  void flushFullVector();
  void turnVectorIntoRun();
  void closeRun();
  void clearVector() { m_symbols = m_symbolCount = 0; }
  void write(TwccChunk chunk) { m_output.writeBigEndian16(chunk.word()); }

  WriteCursor& m_output;
  TwccStatus m_runStatus = TwccStatus::NotReceived;
  uint32_t m_runLength = 0;
  uint32_t m_symbols = 0;  ///< Two bits each, the newest lowest.
  uint32_t m_symbolCount = 0;
};

}  // namespace koviv2
