#pragma once

// Tracing for the service layer and the FreshAPI controller, which write straight to the utility
// library. The named levels mean the same as in the core: Info is the utility library's level 2.

#include <zu/text_formator.h>
#include <zu/trace.h>

#include "foundations/compiler.h"
#include "foundations/trace.h"

namespace lumo {

inline bool IsServiceTraced(TraceLevel level) {
  return ToUtilityLevel(level) <= get_external_trace_mask();
}

/// One line in the making: the message and, given an object, its address. Its destructor writes it.
class ServiceTraceLine {
 public:
  LUMO_COLD ServiceTraceLine(TraceLevel level, const void* object);
  LUMO_COLD ~ServiceTraceLine();
  ServiceTraceLine(const ServiceTraceLine&) = delete;
  ServiceTraceLine& operator=(const ServiceTraceLine&) = delete;

  template <Scalar Value>
  LUMO_COLD ServiceTraceLine& operator<<(Value value) {
    m_formator << Printable(value);
    return *this;
  }

  LUMO_COLD ServiceTraceLine& operator<<(const CZuString& text);

 private:
  TraceLevel m_level;
  const void* m_object;
  char m_buffer[ZU_TRACE_LINE_SIZE];
  CZuTextFormator m_formator{m_buffer, sizeof m_buffer};
};

}  // namespace lumo

/// A line that ends in the address of `object`, unless that is null.
#define SERVICE_TRACE_OF(level, object, message)                              \
  do {                                                                        \
    if (::lumo::IsServiceTraced(::lumo::TraceLevel::level)) {                 \
      ::lumo::ServiceTraceLine(::lumo::TraceLevel::level, object) << message; \
    }                                                                         \
  } while (false)

#define SERVICE_TRACE(level, message) SERVICE_TRACE_OF(level, this, message)

/// The message alone.
#define SERVICE_TRACE_BARE(level, message) SERVICE_TRACE_OF(level, nullptr, message)
