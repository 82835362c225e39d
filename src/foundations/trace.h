#pragma once

// Tracing for the core: measurement, evaluation and the rate-adaptation library. The core knows
// only two hooks, which say nothing until LUMOInit connects them to the utility library.
//
//   LUMO_TRACE(Detail, "CQDelayMonitor::Update, qdelay = " << qdelayMs);
//
// The message is not evaluated unless its level is wanted.

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string_view>
#include <type_traits>

#include <zu/trace.h>

#include "foundations/compiler.h"

namespace lumo {

enum class TraceLevel : int32_t {
  Detail = 0,
  Debug = 1,
  Info = 2,
  Warning = 3,
  Error = 4,
};

/// The utility library's level for each of the core's, which run the other way.
inline constexpr int32_t kLumoTraceLevelMap[] = {4, 3, 2, 1, 0};

constexpr int32_t ToUtilityLevel(TraceLevel level) {
  return kLumoTraceLevelMap[static_cast<int32_t>(level)];
}

/// The module's name in every line.
inline constexpr const char* kTraceModule = "Kovi";

extern std::atomic<bool (*)(TraceLevel)> g_pfnLumoTraceEnabled;
extern std::atomic<void (*)(TraceLevel, std::ostringstream&)> g_pfnLumoTrace;
extern std::atomic<bool> g_lumoHooksInstalled;

/// True when the utility library's mask lets the level through. LUMOInit installs it as the hook.
inline bool LumoTraceEnabled(TraceLevel level) {
  return ToUtilityLevel(level) <= get_external_trace_mask();
}

/// Asks the hook. The installed hook is answered in place, which spares an indirect call on the
/// path of every silent line; it still reads the mask each time.
inline bool IsTraced(TraceLevel level) {
  const auto enabled = g_pfnLumoTraceEnabled.load(std::memory_order_acquire);
  if (enabled == &LumoTraceEnabled) [[likely]] {
    return LumoTraceEnabled(level);
  }
  return enabled(level);
}

// The tag after a line's prefix names the area that wrote it.
inline constexpr const char* kLumoTag = " [lumo] ";
inline constexpr const char* kCallTag = " [FreshAPI] ";
inline constexpr const char* kFecTag = " [rsfec] ";
inline constexpr const char* kRtxTag = " [rtx] ";

template <typename T>
concept Scalar = std::is_scalar_v<T>;

/// Enumerations, booleans and bytes print as numbers.
template <Scalar Value>
constexpr auto Printable(Value value) {
  if constexpr (std::is_enum_v<Value>) {
    return +static_cast<std::underlying_type_t<Value>>(value);
  } else {
    return +value;
  }
}

/// One line in the making: prefix, tag, message and, given an object, its address. Its destructor
/// hands it to the hook.
class TraceLine {
 public:
  LUMO_COLD TraceLine(TraceLevel level, std::string_view prefix, const char* tag,
                      const void* object);
  LUMO_COLD ~TraceLine();

  template <Scalar Value>
  LUMO_COLD TraceLine& operator<<(Value value) {
    m_stream << Printable(value);
    return *this;
  }

  LUMO_COLD TraceLine& operator<<(std::string_view text);

 private:
  TraceLevel m_level;
  const void* m_object;
  std::ostringstream m_stream;
};

}  // namespace lumo

/// A line with a frame of the caller's choice.
#define LUMO_TRACE_FRAMED(level, prefix, tag, object, message)                      \
  do {                                                                              \
    if (::lumo::IsTraced(::lumo::TraceLevel::level)) {                              \
      ::lumo::TraceLine(::lumo::TraceLevel::level, prefix, tag, object) << message; \
    }                                                                               \
  } while (false)

// A line of an object that has an m_logPrefix, for each area.
#define LUMO_TRACE(level, message) \
  LUMO_TRACE_FRAMED(level, m_logPrefix, ::lumo::kLumoTag, this, message)
#define CALL_TRACE(level, message) \
  LUMO_TRACE_FRAMED(level, m_logPrefix, ::lumo::kCallTag, this, message)
#define FEC_TRACE(level, message) \
  LUMO_TRACE_FRAMED(level, m_logPrefix, ::lumo::kFecTag, this, message)
#define RTX_TRACE(level, message) \
  LUMO_TRACE_FRAMED(level, m_logPrefix, ::lumo::kRtxTag, this, message)

/// The message alone.
#define LUMO_TRACE_BARE(level, message) LUMO_TRACE_FRAMED(level, "", "", nullptr, message)
