#pragma once

#include <cstdint>

#include <zu/text_formator.h>
#include <zu/trace.h>

namespace zu {

/// The module name in the utility library's own lines.
inline constexpr const char* kUtilityModule = "Util";

/// Traces the pieces as one line, when the level is wanted.
template <typename... Pieces>
void TraceLine(int32_t level, const char* module, const Pieces&... pieces) {
  if (!is_module_trace_enabled(level, module)) return;
  char buffer[ZU_TRACE_LINE_SIZE];
  CZuTextFormator line(buffer, sizeof buffer);
  (line << ... << pieces);
  util_adapter_trace(level, module, line, line.tell());
}

}  // namespace zu
