#pragma once

// The receiver's feedback generators, behind a lock: any thread may make, use and share them.

#include <cstdint>

#include <kovi/twcc_feedback_generator.h>
#include <lumo/export.h>
#include <lumo/feedback_generator.h>
#include <lumo/group_key.h>

namespace lumo {

/// A generator for up to `maxItems` sources, or 32 for 0, that traces under the key's name. The
/// caller owns it, and gives it to DestroyFeedbackGeneratorEx.
///
/// Only OnDataReceived, GetNetworkMetricFeedback and SetLogPrefix work. The other operations do
/// nothing and leave their outputs alone; CreateFeedbackGenerator makes one that has them all.
LUMO_API IQoSFeedbackGenerator* CreateFeedbackGeneratorEx(QoSGroupKey& key, bool isUdp,
                                                          uint32_t maxItems);

/// Does nothing for null.
LUMO_API void DestroyFeedbackGeneratorEx(IQoSFeedbackGenerator* generator);

/// A generator that holds up to 1024 arrivals. The caller owns it, and deletes it.
LUMO_API koviv2::TwccFeedbackGenerator* CreateTWCCFeedbackGeneratorEx();

}  // namespace lumo
