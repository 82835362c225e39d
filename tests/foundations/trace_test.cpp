/*
 * Checks how trace macros frame a line, when they build it, and how bandwidth states and policies
 * turn into text. A capture object takes the lines for as long as it lives, and its optional
 * argument sets the mask. Before any capture exists, nothing may be traced, which a constant
 * initialised at load time records.
 */
#include "foundations/trace.h"

#include <gmock/gmock.h>

#include "foundations/log_prefix.h"
#include "foundations/service_trace.h"
#include "foundations/state_text.h"
#include "support/trace_capture.h"

namespace lumo {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::StartsWith;

/// Read before any test could have called LUMOInit.
const bool kTracedAtLoad = [] {
  // The mask is opened first, so a false answer can come only from the missing hooks.
  zu::SetTraceMask(ZU_TRACE_DETAIL);
  return IsTraced(TraceLevel::Error);
}();

// The macros use this, so they need a member function; the base class supplies the prefix that the
// core line starts with and the service line leaves out.
struct Speaker : kovi::CLogPrefix {
  void Speak() const {
    FEC_TRACE(Warning, "Speaker::Speak, k = " << uint8_t{7} << ", on = " << true
                                              << ", policy = " << AdjustmentPolicy::DeferDowngrade
                                              << ", loss = " << 0.25f);
    SERVICE_TRACE(Info, "Speaker::Speak, name=" << m_logPrefix);
  }
};

TEST(Trace, IsSilentUntilTheHooksAreInstalled) { EXPECT_FALSE(kTracedAtLoad); }

TEST(Trace, FramesCoreAndServiceLines) {
  const test::TraceCapture trace;
  Speaker speaker;
  speaker.SetLogPrefix("call");
  speaker.Speak();
  EXPECT_THAT(
      trace.Lines(),
      ElementsAre(FieldsAre(1, "Kovi",
                            StartsWith("call [rsfec] Speaker::Speak, k = 7, on = 1, policy = 3, "
                                       "loss = 0.25 this=0x")),
                  FieldsAre(2, "Kovi", StartsWith("Speaker::Speak, name=call [this=0x"))));
}

// A masked line must not even evaluate its argument: three increments are skipped, so the first
// line that passes prints 1 and the next 2. Text is cut to 1023 characters.
TEST(Trace, BuildsOnlyTheLinesThatTheMaskAllows) {
  const test::TraceCapture trace(ZU_TRACE_INFO);
  int built = 0;
  LUMO_TRACE_BARE(Detail, ++built);
  LUMO_TRACE_BARE(Debug, ++built);
  SERVICE_TRACE_BARE(Debug, ++built);
  LUMO_TRACE_BARE(Info, ++built);
  LUMO_TRACE_BARE(Error, ++built);
  LUMO_TRACE_BARE(Info, std::string(2000, 'x'));
  EXPECT_THAT(trace.Lines(), ElementsAre(FieldsAre(2, "Kovi", "1"), FieldsAre(0, "Kovi", "2"),
                                         FieldsAre(2, "Kovi", std::string(1023, 'x'))));
}

// Print order is not bit order: 0x2030 yields names that the full list puts before
// ROLLBACK_TRIGGER, which belongs to 0x200. Bit 0x4000 has no name, so 18 set bits give 17 names.
TEST(StateText, NamesTheBitsInPrintOrder) {
  const struct {
    BandwidthState state;
    const char* text;
  } cases[] = {
      {0, "BANDWIDTH_HOLD"},
      {0x4000, ""},
      {0x4001, "BANDWIDTH_UP"},
      {0x202, "BANDWIDTH_DOWN|ROLLBACK_TRIGGER"},
      {0x3FFFF,
       "BANDWIDTH_UP|BANDWIDTH_DOWN|BANDWIDTH_BLOCK|BANDWIDTH_REALLOC|BANDWIDTH_REACH_MAX|"
       "BANDWIDTH_LOW_SENDRATE|BANDWIDTH_HIGHESTLEVEL|BANDWIDTH_LOSS_RATE_INC|BANDWIDTH_RTT_INC|"
       "BANDWIDTH_ROLLBACK|BANDWIDTH_PROBING|ROLLBACK_TRIGGER|LOSS_TRIGGER|DELAY_TRIGGER|"
       "BANDWIDTH_CONGESTED_LOSSPROBING|BANDWIDTH_DRAIN|BANDWIDTH_BACKOFF_DELAY_CONTROLLER"},
      {0x2030, "BANDWIDTH_REACH_MAX|BANDWIDTH_HIGHESTLEVEL|BANDWIDTH_LOSS_RATE_INC"},
      {0x10800, "DELAY_TRIGGER|BANDWIDTH_DRAIN"},
  };
  for (const auto& c : cases) EXPECT_EQ(BandwidthStateToString(c.state), c.text);
  EXPECT_STREQ(AdjustmentPolicyToString(AdjustmentPolicy{7}), "unknown");
}

}  // namespace
}  // namespace lumo
