#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

namespace lumo::bench {

/// What the calling thread has done with the heap since this was made, in the module too.
class HeapUse {
 public:
  HeapUse();

  int64_t Allocations() const;

  /// Bytes allocated and not freed.
  int64_t BytesHeld() const;

  /// Adds the allocations an iteration to the benchmark's figures.
  void ReportAllocations(benchmark::State& state) const;

 private:
  int64_t m_allocationsAtStart;
  int64_t m_bytesAtStart;
};

}  // namespace lumo::bench
