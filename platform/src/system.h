#pragma once

#include <thread>
#include <utility>

namespace zu {

/// Keeps this library loaded until the process ends.
void PinLibrary();

/// Starts a thread that runs until the process ends. It is never joined: at exit Windows has
/// already killed it, and a host may still be using the service from a static destructor. For the
/// same reason the services themselves are never destroyed.
template <typename Loop>
std::thread::id StartServiceThread(Loop loop) {
  PinLibrary();
  std::thread thread(std::move(loop));
  const std::thread::id id = thread.get_id();
  thread.detach();
  return id;
}

}  // namespace zu
