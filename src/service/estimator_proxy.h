#pragma once

#include <cstdint>
#include <memory>

#include <kovi/bandwidth_estimator.h>

#include "service/guarded.h"

namespace lumo {

/// The transport-wide estimator as the engine gets it. It adds no lock, because the estimator's
/// sending operations need none and the others belong to one thread.
class CBandwidthEstimatorProxy final : public koviv2::BandwidthEstimator {
 public:
  explicit CBandwidthEstimatorProxy(const koviv2::BandwidthEstimatorSettings& settings);
  // Takes over an estimator that exists already; the other constructor ends up here too.
  explicit CBandwidthEstimatorProxy(std::unique_ptr<BandwidthEstimator> estimator);

  // Worth asking after construction, since a proxy is made even when the estimator could not be.
  bool HasEstimator() const { return m_estimator.HasObject(); }

  bool onPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint32_t tag,
                    uint16_t secondTag) override;
  bool onTwccPacketSent(uint32_t mediaId, uint64_t sendUs, uint16_t size, uint16_t sequence,
                        uint32_t tag, uint16_t secondTag) override;
  bool onBytesSent(uint32_t mediaId, uint64_t nowUs, uint16_t bytes) override;
  bool onRtcpFeedback(uint32_t mediaId, uint64_t nowUs, const uint8_t* data,
                      uint32_t length) override;
  uint32_t nextTransportSequenceNumber() override;
  void reserved(uint64_t first, uint64_t second, uint64_t third) override;
  void setRtt(uint32_t rtt) override;
  void process(uint64_t nowUs) override;
  void getStatistics(koviv2::EstimatorStatistics& statistics, uint64_t nowUs) override;
  void getMediaEstimate(koviv2::MediaEstimate& estimate, uint32_t mediaId, uint64_t nowUs) override;
  void getCounters(koviv2::EstimatorCounters& counters) override;
  void takeFeedbackLossStats(koviv2::FeedbackLossStats& stats) override;
  void getFeedbackLossStats(koviv2::FeedbackLossStats& stats) override;
  void setObserver(koviv2::BandwidthEstimatorObserver* observer) override;
  void setStartEstimate(uint32_t kbps) override;

 private:
  // NoMutex means that calls are not serialized here, so callers must keep to the threading
  // described above the class.
  Guarded<BandwidthEstimator, NoMutex> m_estimator;
};

}  // namespace lumo
