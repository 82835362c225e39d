#pragma once

#include <cstdint>

#include "kovi/resilience/fec_ctrl.h"

/// A controller that pays no heed to loss, and publishes when the bandwidth or its state changes.
class CSimpleFecCtrl : public CFecCtrl {
 public:
  void UpdateAdaptationFeedback(const kovi::AdaptationFeedback& feedback, uint32_t nowMs) override;

 protected:
  virtual void UpdateConfig(uint32_t nowMs) = 0;

  uint32_t m_bandwidth = 0;
  lumo::BandwidthState m_state = lumo::BANDWIDTH_HOLD;
};

/// Sends FEC only as probing padding.
class CNoFecCtrl final : public CSimpleFecCtrl {
 public:
  double GetMaxFecToRtpRatio() const override { return 0; }

 private:
  void UpdateConfig(uint32_t nowMs) override;
};

/// Sends blocks of a fixed number of source and repair packets.
class CStaticFecCtrl final : public CSimpleFecCtrl {
 public:
  void SetTargetR(int32_t targetR) override { SetBlock(m_maxK, targetR); }
  void SetMaxK(uint32_t maxK) override { SetBlock(maxK, m_targetR); }

 private:
  void SetBlock(uint32_t maxK, int32_t targetR);
  void UpdateConfig(uint32_t nowMs) override;

  uint32_t m_maxK = kovi::kMaxFecBlockK;
  int32_t m_targetR = kovi::kNoFec;
};
