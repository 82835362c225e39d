#pragma once

#include <cstdint>

#include <zu/export.h>

class ZU_API CZuTimeValue {
 public:
  CZuTimeValue(int32_t seconds, int32_t microseconds)
      : m_seconds(seconds), m_microseconds(microseconds) {}
  CZuTimeValue(const CZuTimeValue&) = default;
  CZuTimeValue& operator=(CZuTimeValue&&) noexcept;

  int64_t TotalMicroseconds() const { return m_seconds * int64_t{1'000'000} + m_microseconds; }

 private:
  int32_t m_seconds;
  int32_t m_microseconds;
};

class CZuTimerWrapperID;

class ZU_API CZuTimerWrapperIDSink {
 public:
  CZuTimerWrapperIDSink();
  CZuTimerWrapperIDSink(const CZuTimerWrapperIDSink&);
  CZuTimerWrapperIDSink& operator=(const CZuTimerWrapperIDSink&);

  /// Runs on the timer thread, with no lock held.
  virtual void OnTimer(CZuTimerWrapperID* timer) = 0;
  virtual ~CZuTimerWrapperIDSink();
};

/// One timer. Any thread may schedule or cancel it, its own sink included.
class ZU_API CZuTimerWrapperID {
 public:
  CZuTimerWrapperID() = default;
  CZuTimerWrapperID(const CZuTimerWrapperID&) = delete;
  CZuTimerWrapperID& operator=(const CZuTimerWrapperID&) = delete;

  /// Cancels, and waits.
  ~CZuTimerWrapperID();

  /// Calls the sink after every interval, `count` times or, for 0, until cancelled. It replaces
  /// an earlier schedule. ZU_ERROR_FAILURE without a sink or a positive interval.
  int32_t Schedule(CZuTimerWrapperIDSink* sink, const CZuTimeValue& interval, uint32_t count);

  /// With `wait`, a call of the sink that is running on another thread has ended on return, and
  /// whatever it scheduled is cancelled too.
  int32_t Cancel(bool wait);
};

class ZU_API IZuTimerHandler {
 public:
  IZuTimerHandler();
  IZuTimerHandler(const IZuTimerHandler&);
  virtual void OnTimeout(const CZuTimeValue& now, void* argument) = 0;
  virtual ~IZuTimerHandler();
};

class ZU_API IZuTimerQueue {
 public:
  IZuTimerQueue();
  IZuTimerQueue(const IZuTimerQueue&);
  IZuTimerQueue& operator=(const IZuTimerQueue&);
  virtual int32_t ScheduleTimer(IZuTimerHandler* handler, void* argument,
                                const CZuTimeValue& interval, uint32_t count) = 0;
  virtual int32_t CancelTimer(IZuTimerHandler* handler) = 0;
  virtual ~IZuTimerQueue();
};

namespace zu {

/// Returns when every timer that is due has fired, as after moving the mock clock.
ZU_API void WaitForDueTimers();

}  // namespace zu
