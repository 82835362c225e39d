/*
 * Plays a scenario one simulated millisecond at a time, the sender before the receiver, and
 * returns the timeline that both were given. The mock clock is made before them and so destroyed
 * after them: lumo sees mock time for as long as they live, and the mock is lifted again even when
 * one of their constructors throws.
 */
#include "simulated_call/call.h"

#include <zu/clock.h>

#include "simulated_call/link.h"
#include "simulated_call/receiver.h"
#include "simulated_call/sender.h"

namespace sim {
namespace {

/// lumo reads the time for itself too, and must find the same as the engine tells it.
class CMockClock {
 public:
  explicit CMockClock(uint64_t startUs) : m_nowUs(startUs) { set_mock_time(m_nowUs); }
  ~CMockClock() { set_mock_time(ZU_NO_MOCK_TIME); }

  uint64_t NowUs() const { return m_nowUs; }
  void AdvanceOneMs() { set_mock_time(m_nowUs += kUsPerMs); }

 private:
  uint64_t m_nowUs;
};

}  // namespace

CTimeline RunCall(const Scenario& scenario) {
  CMockClock clock(scenario.clockStartUs);
  CTimeline timeline(scenario.services.size());
  CLink link(scenario.link);
  CSender sender(scenario, link, timeline);
  CReceiver receiver(scenario, link, timeline);

  for (const LinkStep& step : scenario.link.steps) {
    link.SetStep(step);
    for (uint32_t second = 0; second < step.seconds; ++second) {
      timeline.BeginSecond(step.kbps);
      // The clock moves after both ticks, so the first tick is at clockStartUs itself.
      for (uint32_t ms = 0; ms < kMsPerSec; ++ms, clock.AdvanceOneMs()) {
        sender.Tick(clock.NowUs());
        receiver.Tick(clock.NowUs());
      }
    }
  }
  return timeline;
}

}  // namespace sim
