#include "kovi/estimator/factories.h"

#include <new>

#include "foundations/build_info.h"
#include "foundations/trace.h"
#include "kovi/estimator/bandwidth_estimator_impl.h"
#include "kovi/estimator/twcc_feedback_generator_impl.h"

namespace koviv2 {
namespace {

template <typename T, typename Argument>
std::unique_ptr<T> tryMake(const Argument& argument) {
  try {
    return std::make_unique<T>(argument);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<BandwidthEstimator> createBandwidthEstimator(
    const BandwidthEstimatorSettings& settings) {
  LUMO_TRACE_BARE(Info, "Creating BandwidthEstimator commit:"
                            << lumo::kBuildInfo.commit << " build-date: " << lumo::kBuildInfo.date
                            << " branch:" << lumo::kBuildInfo.branch);
  return tryMake<BandwidthEstimatorImpl>(settings);
}

std::unique_ptr<TwccFeedbackGenerator> createTwccFeedbackGenerator(uint32_t capacity) {
  return tryMake<kovi::TwccFeedbackGeneratorImpl>(capacity);
}

}  // namespace koviv2
