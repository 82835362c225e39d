/*
 * Wraps a feedback generator so that its calls run one at a time under a mutex, and hands the
 * wrapper out through a create and destroy pair. Received packets go in, and the metric computed
 * from the generator's state comes out, under the same lock. The remaining queries and settings
 * are stubs that change nothing.
 */
#include <cstdint>
#include <memory>
#include <string>

#include <lumo/feedback_generator.h>
#include <lumo/receiver.h>

#include "service/group_key_name.h"
#include "service/guarded.h"
#include "service/qos_manager.h"
#include "service/transport.h"

namespace lumo {
namespace {

/// A receiver's feedback generator behind a lock.
class CFeedbackGeneratorProxy final : public IQoSFeedbackGenerator {
 public:
  CFeedbackGeneratorProxy(bool isUdp, uint32_t maxItems)
      : m_generator(CreateFeedbackGenerator(
            maxItems, CQoSManager::GetInstance().GetSettings().policy, ToConnectionType(isUdp))) {}

  bool OnDataReceived(uint32_t nowMs, uint32_t sourceId, uint16_t sequence, uint32_t length,
                      uint32_t txTimestamp, uint32_t rxTimestamp, PacketRecvType recvType,
                      bool isMedia) override {
    // If the factory gave no generator, Forward answers with a value-initialised bool, so the
    // packet is reported as false.
    return m_generator.Forward<&IQoSFeedbackGenerator::OnDataReceived>(
        nowMs, sourceId, sequence, length, txTimestamp, rxTimestamp, recvType, isMedia);
  }

  void GetNetworkMetricFeedback(uint32_t nowMs, NetworkMetric* metric) override {
    m_generator.Forward<&IQoSFeedbackGenerator::GetNetworkMetricFeedback>(nowMs, metric);
  }

  void SetLogPrefix(const std::string& prefix) override {
    m_generator.Forward<&IQoSFeedbackGenerator::SetLogPrefix>(prefix);
  }

  // These do not reach the generator.
  void GetAvgLossStat(uint32_t /*nowMs*/, float* /*totalLoss*/, float* /*totalRecvd*/,
                      uint32_t /*windowMs*/, uint32_t /*sourceId*/) override {}
  // The outputs are left as they were, so the caller has to initialise them before the call.
  void GetTotalLossRecord(uint32_t* /*totalLoss*/, uint32_t* /*totalRecvd*/,
                          uint32_t /*sourceId*/) override {}
  void SetObserveInterval(uint32_t /*intervalMs*/) override {}
  void SetMaxPacketSize(uint32_t /*packets*/) override {}
  void SetFeedbackInterval(uint32_t /*intervalMs*/) override {}

 private:
  Guarded<IQoSFeedbackGenerator> m_generator;
};

}  // namespace

// The caller owns the result and gives it back through DestroyFeedbackGeneratorEx. Until the
// prefix is set a unique_ptr holds the proxy, so an exception on the way does not leak it.
IQoSFeedbackGenerator* CreateFeedbackGeneratorEx(QoSGroupKey& key, bool isUdp, uint32_t maxItems) {
  auto generator = std::make_unique<CFeedbackGeneratorProxy>(isUdp, maxItems);
  generator->SetLogPrefix(GroupKeyName(key));
  return generator.release();
}

void DestroyFeedbackGeneratorEx(IQoSFeedbackGenerator* generator) { delete generator; }

}  // namespace lumo
