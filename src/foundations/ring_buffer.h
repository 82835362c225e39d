/*
 * Keeps the latest elements in a vector whose size is set once, and reuses its slots in a circle.
 * The elements occupy m_size slots from m_oldest on, wrapping at the end, and slotOf turns an
 * index into a slot. m_newest caches the last of them and means something only while the buffer is
 * not empty. Removing an element only moves these marks: the object stays in its slot until a
 * later addition overwrites it.
 */
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

namespace koviv2 {

/// A queue of fixed capacity that drops its oldest element when it is full. It allocates only when
/// it is made. Index 0 is the oldest element.
template <typename T>
class RingBuffer {
  template <typename Ring>
  class Iterator;

 public:
  /// A capacity of 0 counts as 1.
  explicit RingBuffer(size_t capacity)
      : m_capacity(std::max<size_t>(capacity, 1)), m_slots(m_capacity) {}

  size_t size() const { return m_size; }
  size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  bool full() const { return m_size == m_capacity; }

  T& operator[](size_t index) { return m_slots[slotOf(index)]; }
  const T& operator[](size_t index) const { return m_slots[slotOf(index)]; }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() {
    assert(!empty());
    return m_slots[m_newest];
  }
  const T& back() const {
    assert(!empty());
    return m_slots[m_newest];
  }

  T& push_back(const T& value) {
    // Makes room before the size grows, so m_size never exceeds the capacity. The slots stay
    // intact, so `value` may refer to an element of this buffer, even the one dropped.
    if (full()) pop_front();
    ++m_size;
    // Computed afresh from m_oldest, which is why clear and the removal of the last element may
    // leave m_newest stale.
    m_newest = slotOf(m_size - 1);
    return m_slots[m_newest] = value;
  }

  void pop_front() {
    assert(!empty());
    if (++m_oldest == m_capacity) m_oldest = 0;
    --m_size;
  }

  void pop_back() {
    assert(!empty());
    --m_size;
    m_newest = m_newest == 0 ? m_capacity - 1 : m_newest - 1;
  }

  void clear() { m_oldest = m_size = 0; }

  auto begin() { return Iterator<RingBuffer>(this, 0); }
  auto begin() const { return Iterator<const RingBuffer>(this, 0); }
  auto end() { return Iterator<RingBuffer>(this, m_size); }
  auto end() const { return Iterator<const RingBuffer>(this, m_size); }

 private:
  // One template serves both kinds of access: a const Ring yields const references. An iterator
  // holds an index, not a slot, so after an addition to a full buffer it denotes the next newer
  // element.
  template <typename Ring>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = T;
    using reference = std::conditional_t<std::is_const_v<Ring>, const T&, T&>;
    using pointer = std::remove_reference_t<reference>*;

    Iterator() = default;
    Iterator(Ring* ring, size_t index) : m_ring(ring), m_index(index) {}

    reference operator*() const { return (*m_ring)[m_index]; }
    pointer operator->() const { return &**this; }
    // The braces take the index from before the increment, so the result still denotes the old
    // element.
    Iterator operator++(int) { return {m_ring, m_index++}; }
    Iterator& operator++() {
      ++m_index;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    Ring* m_ring = nullptr;
    size_t m_index = 0;
  };

  size_t slotOf(size_t index) const {
    assert(index < m_size);
    const size_t slot = m_oldest + index;
    // Both terms are below the capacity, so one subtraction is enough to wrap. With capacity 4 and
    // m_oldest 3, index 2 gives 5 and thus slot 1.
    return slot < m_capacity ? slot : slot - m_capacity;
  }

  // Must stay declared before m_slots, which the constructor sizes from it.
  size_t m_capacity;
  std::vector<T> m_slots;
  size_t m_oldest = 0;
  size_t m_size = 0;
  /// The slot of the newest element, which many users read after every addition.
  size_t m_newest = 0;
};

}  // namespace koviv2
