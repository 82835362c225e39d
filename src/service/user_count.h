#pragma once

#include <cstdint>
#include <mutex>

namespace lumo {

/// The users of a controller. Once the last has left, no other can join. It has a mutex of its own,
/// because users join under the manager's.
class CUserCount {
 public:
  /// False when the last user has left.
  bool Add() {
    const std::lock_guard lock(m_mutex);
    if (!m_isClosing) ++m_users;
    return !m_isClosing;
  }

  /// True for the last user, and only once.
  bool Remove() {
    const std::lock_guard lock(m_mutex);
    if (m_users == 0) return false;
    m_isClosing = --m_users == 0;
    return m_isClosing;
  }

 private:
  std::mutex m_mutex;
  uint32_t m_users = 0;
  bool m_isClosing = false;
};

}  // namespace lumo
