/*
 * A first-in, first-out queue whose items each carry the time from which they may leave.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace sim {

/// Holds things until they are due. None overtakes another.
template <typename Item>
class CDelayLine {
 public:
  void Push(uint64_t dueUs, Item item) { m_items.emplace_back(dueUs, std::move(item)); }

  std::optional<Item> PopDue(uint64_t nowUs) {
    // Only the front is looked at: an item due at 5 behind one due at 9 waits until 9.
    if (m_items.empty() || m_items.front().first > nowUs) return std::nullopt;
    std::optional<Item> item = std::move(m_items.front().second);
    m_items.pop_front();
    return item;
  }

 private:
  std::deque<std::pair<uint64_t, Item>> m_items;
};

}  // namespace sim
