#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kovi {

inline constexpr size_t kMaxSessions = 16;

/// Up to one element for each session of a call, without the heap.
template <typename T>
class SessionList {
 public:
  T& push_back(const T& value) {
    assert(m_size < kMaxSessions);
    return m_elements[m_size++] = value;
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  T* begin() { return m_elements.data(); }
  T* end() { return begin() + m_size; }
  const T* begin() const { return m_elements.data(); }
  const T* end() const { return begin() + m_size; }

  /// Takes the elements that `matches` out into a list of their own. Both keep their order.
  template <typename Predicate>
  SessionList Extract(Predicate matches) {
    SessionList extracted;
    size_t kept = 0;
    for (const T& element : *this) {
      if (std::invoke(matches, element)) {
        extracted.push_back(element);
      } else {
        m_elements[kept++] = element;
      }
    }
    m_size = kept;
    return extracted;
  }

  /// Sixteen rates do not overflow it.
  template <typename Rate>
  uint64_t Sum(Rate rateOf) const {
    uint64_t sum = 0;
    for (const T& element : *this) sum += std::invoke(rateOf, element);
    return sum;
  }

 private:
  std::array<T, kMaxSessions> m_elements;
  size_t m_size = 0;
};

}  // namespace kovi
