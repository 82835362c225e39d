#include "foundations/trace.h"

#include <locale>

#include <lumo/init.h>
#include <zu/text_formator.h>
#include <zu/trace.h>

namespace lumo {
namespace {

bool NothingEnabled(TraceLevel /*level*/) { return false; }

void Discard(TraceLevel /*level*/, std::ostringstream& /*line*/) {}

void LumoTraceSink(TraceLevel level, std::ostringstream& line) {
  if (!LumoTraceEnabled(level)) return;
  char buffer[ZU_TRACE_LINE_SIZE];
  CZuTextFormator formator(buffer, sizeof buffer);
  formator << line.str().c_str();
  util_adapter_trace(ToUtilityLevel(level), kTraceModule, formator, formator.tell());
}

}  // namespace

constinit std::atomic<bool (*)(TraceLevel)> g_pfnLumoTraceEnabled{NothingEnabled};
constinit std::atomic<void (*)(TraceLevel, std::ostringstream&)> g_pfnLumoTrace{Discard};
constinit std::atomic<bool> g_lumoHooksInstalled{false};

int32_t LUMOInit() {
  // The flag comes last, so that whoever sees it set finds the hooks in place.
  if (!g_lumoHooksInstalled) {
    g_pfnLumoTrace = LumoTraceSink;
    g_pfnLumoTraceEnabled = LumoTraceEnabled;
    g_lumoHooksInstalled = true;
  }
  return 0;
}

TraceLine::TraceLine(TraceLevel level, std::string_view prefix, const char* tag, const void* object)
    : m_level(level), m_object(object) {
  m_stream.imbue(std::locale::classic());
  m_stream << prefix << tag;
}

TraceLine::~TraceLine() {
  if (m_object != nullptr) m_stream << " this=" << m_object;
  g_pfnLumoTrace.load(std::memory_order_acquire)(m_level, m_stream);
}

TraceLine& TraceLine::operator<<(std::string_view text) {
  m_stream << text;
  return *this;
}

}  // namespace lumo
