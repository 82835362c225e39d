#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace lumo {

/// Takes a mutex's place for an object that has its own rules.
struct NoMutex {
  void lock() {}
  void unlock() {}
};

/// The heart of a proxy: an object that takes no lock and may be missing, and the mutex that
/// serialises its callers.
template <typename Object, typename Mutex = std::recursive_mutex>
class Guarded {
 public:
  explicit Guarded(std::unique_ptr<Object> object) : m_object(std::move(object)) {}

  bool HasObject() const { return m_object != nullptr; }

  /// Makes one step of several calls.
  [[nodiscard]] std::lock_guard<Mutex> Lock() { return std::lock_guard(m_mutex); }

  /// Calls the operation under the mutex. Without an object the answer is a value-initialised one.
  template <auto kOperation, typename... Args>
  auto Forward(Args&&... args) {
    using Result = std::invoke_result_t<decltype(kOperation), Object&, Args...>;
    if (!HasObject()) return Result();
    const std::lock_guard lock(m_mutex);
    return (*m_object.*kOperation)(std::forward<Args>(args)...);
  }

 private:
  Mutex m_mutex;
  const std::unique_ptr<Object> m_object;
};

}  // namespace lumo
