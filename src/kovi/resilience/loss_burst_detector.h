#pragma once

#include <cstdint>
#include <vector>

#include <kovi/fec_config.h>

namespace kovi {

/// Recognises a link that keeps losing heavily. Once it has, it holds to that until a whole window
/// has passed without heavy loss.
class LossBurstDetector {
 public:
  void SetConfig(const LossBurstConfig& config) { m_config = config; }
  void Update(float loss, uint32_t nowMs);
  bool IsDetected() const { return m_detected; }

 private:
  void DropOutdated(uint32_t nowMs);

  LossBurstConfig m_config;
  std::vector<uint32_t> m_lossTimesMs;  ///< Oldest first.
  bool m_detected = false;
};

}  // namespace kovi
