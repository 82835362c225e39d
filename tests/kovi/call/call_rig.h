/*
 * Drives a call for the tests and keeps what it reports. The rig registers a callback that stores
 * the order of the events, the latest event of each session and the last time. The helpers start
 * sessions and set or read controls, handing errors back or checking them against an expected one,
 * and Distribute brings the events up to date. Times given in milliseconds are converted to the
 * unit of the call on the way in.
 */
#pragma once

#include <cstdint>
#include <map>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>

#include <kovi/call.h>

#include "kovi/call/call_error.h"
#include "kovi/call/controls.h"
#include "kovi/call/reports.h"

namespace kovi::test {

using Event = Call::BandwidthEvent;
using FecPolicy = Call::FecPolicy;
using Session = Call::Session;

inline const std::error_code kOk;

/// A video session with room for as much protection as media, twice over.
inline Call::SessionPolicy Policy(uint32_t minBps, uint32_t maxBps, FecPolicy fec = {},
                                  RtxMode rtxMode = RtxMode::None) {
  // The session limit is 1'500'000 for a media maximum of 500'000, and saturates instead of
  // wrapping when three times the maximum exceeds 32 bits.
  return {.min_media_bandwidth = minBps,
          .max_media_bandwidth = maxBps,
          .max_session_bandwidth = lumo::SaturatingMul(maxBps, 3),
          .fecPolicy = fec,
          .rtxPolicy = {.mode = rtxMode},
          .name = "video",
          .sessionType = Call::SessionType::VideoMain};
}

inline RateAdaptationFeedback Feedback(uint32_t receiveBps, uint8_t fractionLost = 0,
                                       uint32_t rttMs = 100) {
  RateAdaptationFeedback feedback;
  feedback.fractionLost = fractionLost;
  feedback.receiveRate = receiveBps;
  feedback.rtt = rttMs * lumo::kTenthsPerMs;
  return feedback;
}

/// A call, and the events that it has reported.
struct Rig {
  explicit Rig(CallType type = CallType::UdpShift) : call(type, "call") {
    // The callback holds this, so a Rig must stay where it was built. It is registered in the
    // body, when the members that it writes to already exist.
    call.RegisterBandwidthCallback([this](Session id, const Event& event, Call::ReportTime time) {
      heard.push_back(id);
      events[id] = event;
      lastTime = time.count();
    });
  }

  // A created session is stopped until StartSession. EXPECT is used because ASSERT cannot stand in
  // a function that returns a value.
  Session Start(const Call::SessionPolicy& policy) {
    std::error_code error;
    const Session id = call.CreateSession(policy, &error);
    EXPECT_EQ(error, kOk);
    call.StartSession(id);
    return id;
  }

  template <typename Tag>
  std::error_code SetOnCall(const typename Tag::Payload& value) {
    std::error_code error;
    call.SetControl(ControlSetter<Tag>(&value), &error);
    return error;
  }

  template <typename Tag>
  typename Tag::Payload GetOfCall(std::error_code expected = kOk) {
    // Value-initialised, so a refused read still returns a defined value.
    typename Tag::Payload value{};
    ControlGetter<Tag> getter(&value);
    std::error_code error;
    call.GetControl(getter, &error);
    EXPECT_EQ(error, expected);
    return value;
  }

  template <typename Tag>
  std::error_code Set(Session id, const typename Tag::Payload& value, uint32_t nowMs = 0) {
    std::error_code error;
    call.SetSessionControl(id, ControlSetter<Tag>(&value), &error, nowMs * lumo::kTenthsPerMs);
    return error;
  }

  template <typename Tag>
  typename Tag::Payload Get(Session id, std::error_code expected = kOk) {
    typename Tag::Payload value{};
    ControlGetter<Tag> getter(&value);
    std::error_code error;
    call.GetSessionControl(id, getter, &error);
    EXPECT_EQ(error, expected);
    return value;
  }

  std::error_code Report(Session id, uint32_t nowMs, const RtcpReport& report) {
    std::error_code error;
    call.IncomingRtcpReport(id, nowMs * lumo::kTenthsPerMs, &report, &error);
    return error;
  }

  /// Sets the bandwidth and brings the events up to date. Session 0 must be started.
  void Distribute(uint32_t bps) {
    call.SetCurrentBandwidth(bps);
    // SetCurrentBandwidth reports nothing by itself; starting a started session again makes the
    // call report on the started ones.
    call.StartSession(0);
  }

  Call call;
  std::vector<Session> heard;
  // Holds the latest event alone, and a destroyed session keeps its last one.
  std::map<Session, Event> events;
  uint32_t lastTime = 0;
};

}  // namespace kovi::test
