#pragma once

#include <memory>
#include <new>

namespace koviv2 {

/// Null when memory cannot be had.
template <typename T, typename Argument>
std::unique_ptr<T> tryMake(const Argument& argument) {
  try {
    return std::make_unique<T>(argument);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace koviv2
