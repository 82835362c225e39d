/*
 * Traces the entry to and exit from functions as their tracer objects come and go, and appends
 * lines to a file that a mutex guards.
 */
#include <zu/tracers.h>

#include "trace_line.h"

CZuUtilFuncTracer::CZuUtilFuncTracer(const char* function, bool tracesEnter, bool tracesLeave)
    : m_tracesEnter(tracesEnter), m_tracesLeave(tracesLeave), m_function(function) {
  if (m_tracesEnter) zu::TraceLine(ZU_TRACE_INFO, zu::kUtilityModule, "Enter ", m_function);
}

void CZuUtilFuncTracer::Leave() const {
  if (m_tracesLeave) zu::TraceLine(ZU_TRACE_INFO, zu::kUtilityModule, "Leave ", m_function);
}

CZuDovTrace::CZuDovTrace() = default;

bool CZuDovTrace::Open(const char* path) {
  const std::lock_guard lock(m_mutex);
  // Close locks m_mutex again on the same thread, so the mutex has to be recursive.
  Close();
  m_file = std::fopen(path, "a");
  return m_file != nullptr;
}

void CZuDovTrace::WriteLine(const char* text) {
  const std::lock_guard lock(m_mutex);
  // Lines written while no file is open are dropped.
  if (m_file != nullptr) std::fprintf(m_file, "%s\n", text);
}

void CZuDovTrace::Close() {
  const std::lock_guard lock(m_mutex);
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
}
