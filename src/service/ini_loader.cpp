/*
 * Copies tuning values from the ini file into an evaluator or a network monitor. Constant tables
 * pair each key with a default and an option, and one template walks a table, reads each key with
 * the type of its default and hands the value to SetOption as raw bytes. Both loaders leave their
 * target untouched unless the section is enabled.
 */
#include "service/ini_loader.h"

#include <cstdint>
#include <variant>

#include <zu/ini_file.h>

#include "foundations/option_payload.h"
#include "foundations/service_trace.h"

namespace lumo {
namespace {

constexpr const char* kSection = "QoS";

template <typename Option>
struct IniKey {
  const char* name;
  std::variant<int32_t, float> fallback;  ///< Its type is that of the key.
  Option option;
  // Kept as text because the trace reports a refused option by its name.
  const char* optionName;
};

constexpr IniKey<EvaluatorOption> kCongestionKeys[] = {
    {"congestion_section", 0.2f, OPT_CONGESTION_SECTION, "OPT_CONGESTION_SECTION"},
    {"congestion_level_ratio", 0.75f, OPT_CONGESTION_LEVEL_RATIO, "OPT_CONGESTION_LEVEL_RATIO"},
};

constexpr IniKey<EvaluatorOption> kUdpKeys[] = {
    {"udp_min_inc_step", 0.01f, OPT_MIN_INC_STEP, "OPT_MIN_INC_STEP"},
    {"udp_max_inc_step", 0.15f, OPT_MAX_INC_STEP, "OPT_MAX_INC_STEP"},
    {"udp_min_dec_step", 0.95f, OPT_MIN_DEC_STEP, "OPT_MIN_DEC_STEP"},
    {"udp_max_dec_step", 0.0f, OPT_MAX_DEC_STEP, "OPT_MAX_DEC_STEP"},
    {"udp_snapshot_size", 12, OPT_SNAPSHOT_SIZE, "OPT_SNAPSHOT_SIZE"},
};

/// One key sets both the smallest and the largest increase, and engines' files may rely on that.
constexpr IniKey<EvaluatorOption> kTcpKeys[] = {
    {"tcp_min_inc_step", 0.01f, OPT_MIN_INC_STEP, "OPT_MIN_INC_STEP"},
    {"tcp_min_inc_step", 0.1f, OPT_MAX_INC_STEP, "OPT_MAX_INC_STEP"},
    {"tcp_min_dec_step", 0.95f, OPT_MIN_DEC_STEP, "OPT_MIN_DEC_STEP"},
};

constexpr IniKey<NetworkMonitorOption> kMonitorKeys[] = {
    {"lossrate_score_lowerbound", 5, OPT_LOSSRATE_SCORE_LOWERBOUND,
     "OPT_LOSSRATE_SCORE_LOWERBOUND"},
    {"lossrate_score_upperbound", 12, OPT_LOSSRATE_SCORE_UPPERBOUND,
     "OPT_LOSSRATE_SCORE_UPPERBOUND"},
    {"qdelay_lowerbound", 100, OPT_QDELAY_LOWERBOUND, "OPT_QDELAY_LOWERBOUND"},
    {"qdelay_inctrend_cnt", 6, OPT_QDELAY_INCTREND_CNT, "OPT_QDELAY_INCTREND_CNT"},
    {"qdelay_dectrend_cnt", 6, OPT_QDELAY_DECTREND_CNT, "OPT_QDELAY_DECTREND_CNT"},
    {"rtt_lowerbound", 10, OPT_RTT_LOWERBOUND, "OPT_RTT_LOWERBOUND"},
    {"rtt_inctrend_cnt", 6, OPT_RTT_INCTREND_CNT, "OPT_RTT_INCTREND_CNT"},
    {"rtt_dectrend_cnt", 6, OPT_RTT_DECTREND_CNT, "OPT_RTT_DECTREND_CNT"},
};

bool IsSectionEnabled(const CZuConfigInitFile& file) {
  if (file.GetBoolParam(kSection, "enable", false)) return true;
  SERVICE_TRACE_BARE(Info, "Configuration disable or configuration file not found");
  return false;
}

// The two overloads let the generic lambda in ApplyKeys pick the right parser from the type of the
// fallback alone.
int32_t ReadKey(const CZuConfigInitFile& file, const char* name, int32_t fallback) {
  return file.GetIntParam(kSection, name, fallback);
}

float ReadKey(const CZuConfigInitFile& file, const char* name, float fallback) {
  return file.GetFloatParam(kSection, name, fallback);
}

/// A value that the target refuses does not stop the others.
template <typename Keys, typename Target>
void ApplyKeys(const CZuConfigInitFile& file, const Keys& keys, Target& target) {
  for (const auto& key : keys) {
    const auto apply = [&](auto fallback) {
      const auto value = ReadKey(file, key.name, fallback);
      SERVICE_TRACE_BARE(Info, "load " << key.name << ": " << value);
      // The pointer refers to a local of the lambda, so it is valid just for the length of this
      // call.
      return target.SetOption(key.option, &value, sizeof value);
    };
    if (const int32_t result = std::visit(apply, key.fallback); result != kSuccess) {
      SERVICE_TRACE_BARE(Warning, "Set " << key.optionName << " failed:, ret=" << result);
    }
  }
}

}  // namespace

// The two transport tables share three options, so one of them is applied and not both. Over TCP,
// OPT_MAX_DEC_STEP and OPT_SNAPSHOT_SIZE are not set here and keep what the evaluator already has.
void LoadEvaluatorOptions(IBandwidthEvaluator& evaluator, bool isUdp) {
  const CZuConfigInitFile file;
  if (!IsSectionEnabled(file)) return;
  ApplyKeys(file, kCongestionKeys, evaluator);
  if (isUdp) {
    ApplyKeys(file, kUdpKeys, evaluator);
  } else {
    ApplyKeys(file, kTcpKeys, evaluator);
  }
}

void LoadMonitorOptions(INetworkMonitor& monitor) {
  const CZuConfigInitFile file;
  if (IsSectionEnabled(file)) ApplyKeys(file, kMonitorKeys, monitor);
}

}  // namespace lumo
