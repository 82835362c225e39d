/*
 * Sets and reads the manager's options by option number. SetOption checks the payload, turns it
 * into the type that the matching setter takes and calls that setter; GetOption copies some of the
 * values back. The values live in three places: in m_settings under m_settingsMutex, in atomics
 * for the initial and maximum bandwidth, and in the controllers, which are reached under
 * m_mapMutex. Where a setter traces an old setting, it does so after the swap, with the settings
 * mutex released.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "foundations/option_payload.h"
#include "foundations/service_trace.h"
#include "foundations/state_text.h"
#include "service/qos_manager.h"

namespace lumo {
namespace {

/// A policy, and the type of rate-adaptation call that follows it.
struct PolicyChoice {
  AdjustmentPolicy policy;
  kovi::CallType callType;
};

// The names are not kept here but come from AdjustmentPolicyToString, so a policy can be chosen by
// name once it has a row.
constexpr PolicyChoice kPolicyChoices[] = {
    {AdjustmentPolicy::BasicHybrid, kovi::CallType::Novel},
    {AdjustmentPolicy::LossBased, kovi::CallType::UdpLossBased},
    {AdjustmentPolicy::ShiftDowngrade, kovi::CallType::UdpShift},
    {AdjustmentPolicy::DeferDowngrade, kovi::CallType::UdpDefer},
};

// The comparison is exact, which is why SetAdjustmentPolicy lowers the case of the name first. The
// answer points into the static table and stays valid.
const PolicyChoice* FindPolicy(std::string_view name) {
  const auto* found = std::ranges::find_if(kPolicyChoices, [&](const PolicyChoice& choice) {
    return name == AdjustmentPolicyToString(choice.policy);
  });
  return found != std::end(kPolicyChoices) ? found : nullptr;
}

/// The same under every locale.
std::string ToLowerCase(std::string_view text) {
  std::string lowerCase(text);
  for (char& letter : lowerCase) {
    // Only the 26 ASCII capitals change: 'L' is 76, and 76 - 65 + 97 gives 108, which is 'l'.
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  return lowerCase;
}

template <typename Number>
int32_t WriteNumber(Number number, void* buffer, uint32_t size) {
  // The size has to match exactly: a 4-byte number fails when the buffer is given as 8 bytes, and
  // nothing is written.
  if (size != sizeof number) return kFailure;
  std::memcpy(buffer, &number, sizeof number);
  return kSuccess;
}

// On entry size is the room, on success the length written, with no terminator. A text of 10
// characters in a 64-byte buffer sets size to 10; with 9 bytes of room the call fails and size
// stays 9.
int32_t WriteText(std::string_view text, void* buffer, uint32_t& size) {
  if (size < text.size()) return kFailure;
  size = static_cast<uint32_t>(text.copy(static_cast<char*>(buffer), size));
  return kSuccess;
}

}  // namespace

template <typename Value>
Value CQoSManager::Exchange(Value& setting, const Value& value) {
  // Guards only the swap, so the caller can trace the old value without holding the mutex.
  const std::lock_guard lock(m_settingsMutex);
  return std::exchange(setting, value);
}

template <typename Value>
int32_t CQoSManager::SetFromPayload(void (CQoSManager::*setter)(Value), const void* payload,
                                    uint32_t size) {
  // Value is deduced from the setter's parameter, so changing that type also changes the payload
  // that SetOption accepts.
  const auto value = ReadPayload<Value>(payload, size);
  if (!value) return kFailure;
  (this->*setter)(*value);
  return kSuccess;
}

int32_t CQoSManager::SetOption(QoSOption option, const void* value, uint32_t size) {
  switch (option) {
    case QOS_OPT_MAX_LOSS_RATIO:
      return SetFromPayload(&CQoSManager::SetMaxLossRatio, value, size);
    case QOS_OPT_MIN_BANDWIDTH:
      return SetFromPayload(&CQoSManager::SetMinBandwidth, value, size);
    case QOS_OPT_ADJUSTMENT_POLICY:
      // A name has no fixed size, so it does not go through ReadPayload. It is taken as exactly
      // size bytes, so a terminator counted in size becomes part of the name and keeps it from
      // matching.
      if (value == nullptr || size == 0) return kFailure;
      return SetAdjustmentPolicy({static_cast<const char*>(value), size});
    case QOS_OPT_BANDWIDTH:
      return SetFromPayload(&CQoSManager::SetBandwidth, value, size);
    case QOS_OPT_INIT_BANDWIDTH:
      return SetFromPayload(&CQoSManager::SetInitBandwidth, value, size);
    case QOS_OPT_MAX_BANDWIDTH:
      return SetFromPayload(&CQoSManager::SetMaxBandwidth, value, size);
    case QOS_OPT_PAIR_PARAM_A:
      return SetFromPayload(&CQoSManager::SetPairParamA, value, size);
    case QOS_OPT_PAIR_PARAM_B:
      return SetFromPayload(&CQoSManager::SetPairParamB, value, size);
    case QOS_OPT_KOVI_FAST_DRAIN:
      return SetFromPayload(&CQoSManager::EnableKoviFastDrain, value, size);
    case QOS_OPT_KOVI_BUFFER_BLOAT_MONITOR:
      return SetFromPayload(&CQoSManager::EnableKoviBufferBloatMonitor, value, size);
    case QOS_OPT_PROBING_CONTROL:
      return SetFromPayload(&CQoSManager::EnableProbingControl, value, size);
    case QOS_OPT_INHERENT_LOSS_DETECT_PARAMS:
      return SetFromPayload(&CQoSManager::EnableInherentLossDetectParams, value, size);
  }
  return kFailure;
}

int32_t CQoSManager::GetOption(QoSOption option, void* value, uint32_t* size) const {
  if (value == nullptr || size == nullptr) return kFailure;
  // Four options can be read back; the others fail here even though SetOption takes them.
  switch (option) {
    case QOS_OPT_MAX_LOSS_RATIO:
      return WriteNumber(GetSettings().thresholds.lossRateThreshold, value, *size);
    case QOS_OPT_MIN_BANDWIDTH:
      return WriteNumber(GetSettings().minBandwidth, value, *size);
    case QOS_OPT_ADJUSTMENT_POLICY:
      return WriteText(AdjustmentPolicyToString(GetSettings().policy), value, *size);
    case QOS_OPT_INIT_BANDWIDTH:
      return WriteNumber(GetInitBandwidth(), value, *size);
    default:
      return kFailure;
  }
}

QoSSettings CQoSManager::GetSettings() const {
  const std::lock_guard lock(m_settingsMutex);
  // Copied under the lock, so the caller gets a consistent set that later changes do not touch.
  return m_settings;
}

int32_t CQoSManager::SetAdjustmentPolicy(std::string_view name) {
  const std::string lowerCaseName = ToLowerCase(name);
  const PolicyChoice* choice = FindPolicy(lowerCaseName);
  if (choice == nullptr) {
    SERVICE_TRACE(Info, "CQoSManager::SetAdjustmentPolicy, unknown policy=" << lowerCaseName);
    return kFailure;
  }

  // Policy and call type change under one lock, so GetSettings never pairs the policy of one row
  // with the call type of another. Two calls of Exchange would leave a gap between them.
  std::unique_lock lock(m_settingsMutex);
  const PolicyChoice old{std::exchange(m_settings.policy, choice->policy),
                         std::exchange(m_settings.callType, choice->callType)};
  lock.unlock();

  // Choosing the current policy again succeeds without a trace.
  if (old.policy != choice->policy) {
    SERVICE_TRACE(
        Info, "CQoSManager::SetAdjustmentPolicy, oldPolicy=" << AdjustmentPolicyToString(old.policy)
                                                             << ", newPolicy=" << lowerCaseName);
  }
  if (old.callType != choice->callType) {
    SERVICE_TRACE(Info, "CQoSManager::SetAdjustmentPolicy, FreshAPI oldPolicy="
                            << old.callType << ", newPolicy=" << choice->callType);
  }
  return kSuccess;
}

void CQoSManager::SetMaxLossRatio(float ratio) {
  // Stored as given, with no range check; CServiceWrapper hands it to a monitor when it configures
  // one.
  const float old = Exchange(m_settings.thresholds.lossRateThreshold, ratio);
  SERVICE_TRACE(Info,
                "CQoSManager::SetMaxLossRatio, oldLossRatio=" << old << ", newLossRatio=" << ratio);
}

void CQoSManager::SetMinBandwidth(uint32_t bandwidth) {
  const uint32_t old = Exchange(m_settings.minBandwidth, bandwidth);
  SERVICE_TRACE(Info, "CQoSManager::SetMinBandwidth, oldMinBandwidth="
                          << old << ", newMinBandwidth=" << bandwidth);
}

void CQoSManager::SetBandwidth(uint32_t bandwidth) {
  SERVICE_TRACE(Info, "CQoSManager::SetBandwidth, bandwidth=" << bandwidth);
  // CreateBandwidthController reads m_manualBandwidth under the same mutex, so a controller made
  // at the same time is either in the map for this loop or starts with the new value.
  const std::lock_guard lock(m_mapMutex);
  m_manualBandwidth = bandwidth;
  for (const auto& [key, controller] : m_controllers) controller->SetManualBandwidth(bandwidth);
}

void CQoSManager::SetInitBandwidth(uint32_t bandwidth) {
  const uint32_t old = m_initBandwidth.exchange(bandwidth);
  SERVICE_TRACE(Info, "CQoSManager::SetInitBandwidth, oldInitBandwidth="
                          << old << ", newInitBandwidth=" << bandwidth);
}

void CQoSManager::SetMaxBandwidth(uint32_t bandwidth) {
  // Zero restores the default, so GetMaxBandwidth never returns 0: an argument of 0 is stored as
  // 6,029,312, while 5,000,000 is stored unchanged.
  const uint32_t old = m_maxBandwidth.exchange(bandwidth != 0 ? bandwidth : kDefaultMaxBandwidth);
  SERVICE_TRACE(Info, "CQoSManager::SetMaxBandwidth, oldMaxBandwidth="
                          << old << ", newmaxBandwidth=" << bandwidth);
}

void CQoSManager::SetPairParamA(uint32_t value) {
  // Reaches the controllers that are in the map now. The value is not kept, so
  // CreateBandwidthController has none to give to a later one.
  const std::lock_guard lock(m_mapMutex);
  for (const auto& [key, controller] : m_controllers) controller->SetPairParamA(&value);
}

void CQoSManager::SetPairParamB(uint32_t value) {
  const std::lock_guard lock(m_mapMutex);
  for (const auto& [key, controller] : m_controllers) controller->SetPairParamB(&value);
}

void CQoSManager::EnableKoviFastDrain(uint8_t enable) {
  // Any non-zero value counts as on, since CServiceWrapper::ConfigureMonitor tests it against 0.
  const uint8_t old = Exchange(m_settings.fastDrain, enable);
  SERVICE_TRACE(Info, "CQoSManager::EnableKoviFastDrain, old fastDrain = "
                          << old << ", new fastDrain = " << enable);
}

void CQoSManager::EnableKoviBufferBloatMonitor(BufferBloatMonitorParams params) {
  // Replaces the whole struct, so the caller also has to fill in the fields that should stay as
  // they are.
  const BufferBloatMonitorParams old = Exchange(m_settings.bufferBloat, params);
  SERVICE_TRACE(Info, "CQoSManager::EnableKoviBufferBloatMonitor, old enabled = "
                          << old.enabled << ", new enabled = " << params.enabled
                          << ", old delayThreshold=" << old.delayThreshold
                          << ", new delayThreshold = " << params.delayThreshold);
}

void CQoSManager::EnableProbingControl(ProbingControlParams params) {
  // Swapped as one struct, so a reader of the settings sees either all the old fields or all the
  // new ones.
  const ProbingControlParams old = Exchange(m_settings.probing, params);
  SERVICE_TRACE(
      Info,
      "CQoSManager::EnableProbingControl, old fastProbingEnabled = "
          << old.fastProbingEnabled << ", new fastProbingEnabled = " << params.fastProbingEnabled
          << ", old isFastProbingIgnoreRttInc = " << old.isFastProbingIgnoreRttInc
          << ", new isFastProbingIgnoreRttInc = " << params.isFastProbingIgnoreRttInc
          << ", old isAdjustProbingIntervalEnabled = " << old.isAdjustProbingIntervalEnabled
          << ", new isAdjustProbingIntervalEnabled = " << params.isAdjustProbingIntervalEnabled);
}

void CQoSManager::EnableInherentLossDetectParams(InherentLossDetectParams params) {
  const InherentLossDetectParams old = Exchange(m_settings.inherentLoss, params);
  SERVICE_TRACE(Info, "CQoSManager::EnableInherentLossDetectParams, old enableInherentLossDetect = "
                          << old.enableInherentLossDetect
                          << ", new enableInherentLossDetect = " << params.enableInherentLossDetect
                          << ", old enableBandwidthRollback = " << old.enableBandwidthRollback
                          << ", new enableBandwidthRollback = " << params.enableBandwidthRollback);
}

int32_t QoSSetOption(QoSOption option, const void* value, uint32_t size) {
  return CQoSManager::GetInstance().SetOption(option, value, size);
}

int32_t QoSGetOption(QoSOption option, void* value, uint32_t* size) {
  return CQoSManager::GetInstance().GetOption(option, value, size);
}

}  // namespace lumo
