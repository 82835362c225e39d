#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace koviv2 {

/// What a sending thread tells the estimator.
struct SendEvent {
  enum class Kind : uint8_t {
    TwccPacket,
    PlainPacket,  ///< Without a transport sequence number.
    ExtraBytes,   ///< For the stream's last packet with one.
  };

  uint64_t timeUs = 0;
  uint32_t mediaId = 0;
  uint16_t bytes = 0;
  uint16_t sequence = 0;
  Kind kind = Kind::TwccPacket;
};

/// A bounded queue that any number of threads may push to and pop from, without a lock.
///
/// Each end is one word of a lap and an index. A slot's header says which lap it is on and whether
/// it is full, so an end owns the slot that it points to once it has seen the right header there
/// and has moved itself on.
class EventQueue {
 public:
  static constexpr uint32_t kCapacity = 8192;

  /// False when the queue is full.
  bool tryPush(const SendEvent& event) {
    Position position;
    Slot* const slot = claim(m_producer, SlotState::Empty, position);
    if (slot == nullptr) return false;
    slot->event = event;
    slot->header.store({position.lap, SlotState::Full}, std::memory_order_release);
    return true;
  }

  /// False when the queue is empty, or its oldest event is still being written.
  bool tryPop(SendEvent& event) {
    Position position;
    Slot* const slot = claim(m_consumer, SlotState::Full, position);
    if (slot == nullptr) return false;
    event = slot->event;
    slot->header.store({position.lap + 1, SlotState::Empty}, std::memory_order_release);
    return true;
  }

 private:
  /// The two ends are kept this far apart, so that threads at one do not slow those at the other.
  static constexpr size_t kCacheLineSize = 64;

  enum class SlotState : uint32_t { Empty, Full };

  struct alignas(uint64_t) Header {
    uint32_t lap;
    SlotState state;

    bool operator==(const Header&) const = default;
  };

  struct alignas(uint64_t) Position {
    uint32_t lap;
    uint32_t index;

    Position next() const {
      return index + 1 == kCapacity ? Position{lap + 1, 0} : Position{lap, index + 1};
    }
    bool operator==(const Position&) const = default;
  };

  struct Slot {
    std::atomic<Header> header;
    SendEvent event;
  };

  static_assert(std::atomic<Header>::is_always_lock_free &&
                std::atomic<Position>::is_always_lock_free);

  /// Takes the slot at an end if it is in the wanted state, and tells where that end stood.
  Slot* claim(std::atomic<Position>& end, SlotState wanted, Position& position) {
    position = end.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = m_slots[position.index];
      if (slot.header.load(std::memory_order_acquire) == Header{position.lap, wanted}) {
        if (end.compare_exchange_weak(position, position.next(), std::memory_order_relaxed)) {
          return &slot;
        }
      } else {
        const Position current = end.load(std::memory_order_relaxed);
        if (current == position) return nullptr;
        position = current;
      }
    }
  }

  alignas(kCacheLineSize) std::atomic<Position> m_producer{};
  alignas(kCacheLineSize) std::atomic<Position> m_consumer{};
  alignas(kCacheLineSize) std::array<Slot, kCapacity> m_slots{};
};

}  // namespace koviv2
