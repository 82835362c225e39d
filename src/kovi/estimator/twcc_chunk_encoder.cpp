/*
 * Picks the chunk form for each stretch of statuses as they arrive. Symbols are shifted into a
 * word of two-bit fields; fourteen equal zeros or small deltas, or seven large ones, become an
 * open run, and other full vectors go out in the one-bit or two-bit form. An open run is written
 * before a new symbol is taken, which keeps the chunks in packet order. `finish` must come last,
 * or the open tail is not written.
 */
#include "kovi/estimator/twcc_chunk_encoder.h"

namespace koviv2 {
namespace {

constexpr uint32_t kFullVector = TwccChunk::kOneBitSymbols;
constexpr uint32_t kHalfVector = TwccChunk::kTwoBitSymbols;
constexpr uint32_t kHalfBits = kHalfVector * TwccChunk::kSymbolBits;
constexpr uint32_t kHalfMask = (1U << kHalfBits) - 1;

// Vectors that hold one status throughout.
constexpr uint32_t kAllSmall = 0x555'5555;
constexpr uint32_t kAllLarge = 0xAAA'AAAA;
constexpr uint32_t kHalfLarge = kAllLarge & kHalfMask;

/// Fewer lost packets than this are spelt out in a vector.
constexpr uint32_t kShortestLossRun = 7;

bool needsTwoBits(uint32_t symbols) { return (symbols & kAllLarge) != 0; }

}  // namespace

void TwccChunkEncoder::addLost(uint32_t lost) {
  while (lost != 0) {
    closeRun();
    // With ten small deltas open and 20 packets lost, four losses fill the vector and the other 16
    // go out as a run. A run has a greatest length, so a longer loss takes several rounds.
    if (m_symbolCount == 0 && lost >= kShortestLossRun) {
      const TwccChunk run = TwccChunk::makeRunLength(TwccStatus::NotReceived, lost);
      write(run);
      lost -= run.symbolCount();
    } else {
      addSymbol(TwccStatus::NotReceived);
      --lost;
    }
  }
}

void TwccChunkEncoder::addSymbol(TwccStatus status) {
  closeRun();
  m_symbols = m_symbols << TwccChunk::kSymbolBits | static_cast<uint32_t>(status);
  if (++m_symbolCount == kFullVector) flushFullVector();
  // This comes after the flush, which may leave seven large deltas behind. A run of seven takes
  // one chunk, as a two-bit vector would, but can still grow.
  if (m_symbolCount == kHalfVector && m_symbols == kHalfLarge) turnVectorIntoRun();
}

/// Leaves the newer half open when that may yet become part of a run or of a one-bit vector.
void TwccChunkEncoder::flushFullVector() {
  if (m_symbols == 0 || m_symbols == kAllSmall) return turnVectorIntoRun();
  if (!needsTwoBits(m_symbols)) {
    write(TwccChunk::makeOneBitVector(m_symbols));
    return clearVector();
  }

  write(TwccChunk::makeTwoBitVector(m_symbols >> kHalfBits));
  m_symbols &= kHalfMask;
  m_symbolCount = kHalfVector;
  if (needsTwoBits(m_symbols) && m_symbols != kHalfLarge) {
    write(TwccChunk::makeTwoBitVector(m_symbols));
    clearVector();
  }
}

void TwccChunkEncoder::turnVectorIntoRun() {
  // The callers make sure that all symbols are equal, so the newest stands for all.
  m_runStatus = static_cast<TwccStatus>(m_symbols & TwccChunk::kSymbolMask);
  m_runLength = m_symbolCount;
  clearVector();
}

void TwccChunkEncoder::closeRun() {
  if (m_runLength == 0) return;
  write(TwccChunk::makeRunLength(m_runStatus, m_runLength));
  m_runLength = 0;
}

void TwccChunkEncoder::finish() {
  closeRun();
  if (m_symbolCount == 0) return;

  // Moves the first symbol to the top, where a vector begins: three symbols shift by 22 bits. The
  // zeros that fill the rest lie beyond the status count.
  const uint32_t aligned = m_symbols << (kFullVector - m_symbolCount) * TwccChunk::kSymbolBits;
  const bool hasSecondHalf = m_symbolCount > kHalfVector;
  if (hasSecondHalf && !needsTwoBits(aligned)) {
    write(TwccChunk::makeOneBitVector(aligned));
  } else {
    write(TwccChunk::makeTwoBitVector(aligned >> kHalfBits));
    if (hasSecondHalf) write(TwccChunk::makeTwoBitVector(aligned & kHalfMask));
  }
  clearVector();
}

}  // namespace koviv2
