#pragma once

#include <cstdint>

#include <zu/export.h>

/// A piece of work for an event queue.
class ZU_API IZuEvent {
 public:
  IZuEvent();
  explicit IZuEvent(uint32_t type);
  IZuEvent(const IZuEvent&);
  IZuEvent& operator=(const IZuEvent&);
  virtual int32_t OnEventFire() = 0;
  virtual ~IZuEvent();

  uint32_t GetType() const { return m_type; }

  /// Events are numbered as they are made.
  uint32_t GetSerialNumber() const { return m_serialNumber; }

 private:
  uint32_t m_type;
  uint32_t m_serialNumber;
};

class ZU_API IZuEventQueue {
 public:
  IZuEventQueue();
  IZuEventQueue(const IZuEventQueue&);
  IZuEventQueue& operator=(const IZuEventQueue&);
  virtual int32_t PostEvent(IZuEvent* event) = 0;
  virtual ~IZuEventQueue();
};
