#pragma once

#include <algorithm>
#include <vector>

namespace lumo {

/// The observers of an object, which it does not own, in the order of their addresses.
template <typename Sink>
class SinkSet {
 public:
  /// False for null and for a sink that is already there.
  bool Add(Sink* sink) {
    const auto place = std::ranges::lower_bound(m_sinks, sink);
    if (sink == nullptr || (place != m_sinks.end() && *place == sink)) return false;
    m_sinks.insert(place, sink);
    return true;
  }

  /// False for a sink that is not there.
  bool Remove(Sink* sink) { return std::erase(m_sinks, sink) != 0; }

  bool Empty() const { return m_sinks.empty(); }

  /// Calls `tell(sink)` for each. A sink may add or remove any sink meanwhile, itself included;
  /// one that has been removed is not told.
  template <typename Tell>
  void ForEach(Tell tell) const {
    for (auto next = m_sinks.begin(); next != m_sinks.end();) {
      Sink* sink = *next;
      tell(*sink);
      next = std::ranges::upper_bound(m_sinks, sink);
    }
  }

 private:
  std::vector<Sink*> m_sinks;
};

}  // namespace lumo
