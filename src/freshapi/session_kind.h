#pragma once

#include <cstdint>

#include <kovi/call.h>

namespace lumo {

/// What follows from the session type that the engine gives a service.
struct SessionKind {
  kovi::Call::SessionType type = kovi::Call::SessionType::Unknown;
  const char* name = "";
  uint32_t priority = 0;  ///< The higher is served first.
};

inline constexpr SessionKind kSessionKinds[] = {
    {kovi::Call::SessionType::AudioMain, "audio_main", 4},
    {kovi::Call::SessionType::AudioSlides, "audio_slides", 3},
    {kovi::Call::SessionType::VideoSlides, "video_slides", 2},
    {kovi::Call::SessionType::VideoMain, "video_main", 1},
    {kovi::Call::SessionType::GameState, "gamestate", 0},
};

constexpr SessionKind ToSessionKind(uint8_t sessionType) {
  for (const SessionKind& kind : kSessionKinds) {
    if (static_cast<uint32_t>(kind.type) == sessionType) return kind;
  }
  return {};
}

constexpr bool IsAudio(kovi::Call::SessionType type) {
  return type == kovi::Call::SessionType::AudioMain || type == kovi::Call::SessionType::AudioSlides;
}

}  // namespace lumo
