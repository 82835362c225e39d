#pragma once

#include <cstdint>
#include <string>

#include <lumo/evaluator_sink.h>
#include <lumo/export.h>

namespace lumo {

enum class NetworkWarnLevel : uint32_t {
  Recovered = 0,  ///< Also follows a dip that was too short to be called bad.
  Bad = 1,
  Broken = 2,
};

/// Hears a network warning, inside the evaluation that led to it.
class INetworkWarnSink {
 public:
  virtual void OnNetworkWarn(NetworkWarnLevel level) = 0;
  virtual ~INetworkWarnSink() = default;
};

/// Added to an evaluator's sinks, warns when the bandwidth stays low. It takes no lock.
class INetworkWarn : public IBandwidthEvaluatorSink {
 public:
  /// Sinks are not owned. False for null, and when nothing changes.
  virtual bool AddSink(INetworkWarnSink* sink) = 0;
  virtual bool RemoveSink(INetworkWarnSink* sink) = 0;

  /// The network is bad once the bandwidth has stayed at or below the yellow threshold for longer
  /// than the yellow duration, and broken once it has then done the same with the red ones. The
  /// thresholds are in bytes per second, 31250 and 15360 at first; both durations start at 6000 ms.
  virtual void SetThresholds(uint32_t yellowThreshold, uint32_t yellowDurationMs,
                             uint32_t redThreshold, uint32_t redDurationMs) = 0;

  /// The text at the start of the warning's trace lines.
  virtual void SetLogPrefix(const std::string& prefix) = 0;
};

/// The caller owns the warning, and takes it off its evaluator before it destroys it.
LUMO_API INetworkWarn* CreateNetworkWarn();

/// Does nothing for null.
LUMO_API void DestroyNetworkWarn(INetworkWarn* warn);

}  // namespace lumo
