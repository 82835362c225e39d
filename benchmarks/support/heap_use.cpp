/*
 * Replaces the global new and delete of the program to count allocations and bytes held,
 * separately for each thread. A HeapUse notes both counts when it is made and reports the
 * difference, so it must be read on the thread that made it.
 */
#include "support/heap_use.h"

#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

thread_local int64_t t_allocations = 0;
thread_local int64_t t_bytesHeld = 0;

void* Track(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  ++t_allocations;
  // The usable size can exceed the size asked for. Release subtracts the same measure, so the two
  // balance.
  t_bytesHeld += static_cast<int64_t>(malloc_usable_size(block));
  return block;
}

void Release(void* block) {
  // The size must be read before the block is freed. A null block counts as 0. A block from
  // another thread lowers this thread's count, which can thus fall below zero.
  t_bytesHeld -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Track(std::malloc(size)); }

void* operator new(size_t size, std::align_val_t alignment) {
  return Track(memalign(static_cast<size_t>(alignment), size));
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Release(block); }

namespace lumo::bench {

HeapUse::HeapUse() : m_allocationsAtStart(t_allocations), m_bytesAtStart(t_bytesHeld) {}

int64_t HeapUse::Allocations() const { return t_allocations - m_allocationsAtStart; }

int64_t HeapUse::BytesHeld() const { return t_bytesHeld - m_bytesAtStart; }

void HeapUse::ReportAllocations(benchmark::State& state) const {
  const auto allocations = static_cast<double>(Allocations());
  state.counters["allocations"] = {allocations, benchmark::Counter::kAvgIterations};
}

}  // namespace lumo::bench
