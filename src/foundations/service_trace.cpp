#include "foundations/service_trace.h"

namespace lumo {

ServiceTraceLine::ServiceTraceLine(TraceLevel level, const void* object)
    : m_level(level), m_object(object) {}

ServiceTraceLine::~ServiceTraceLine() {
  if (m_object != nullptr) m_formator << " [this=" << m_object << "]";
  util_adapter_trace(ToUtilityLevel(m_level), kTraceModule, m_formator, m_formator.tell());
}

ServiceTraceLine& ServiceTraceLine::operator<<(const CZuString& text) {
  m_formator << text;
  return *this;
}

}  // namespace lumo
