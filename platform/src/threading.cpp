/*
 * Provides a recursive lock that notes its owner and depth, a check that an object stays on the
 * thread that created it, and a countdown that threads can wait for.
 */
#include <zu/result.h>
#include <zu/threading.h>

#include "trace_line.h"

CZuMutexThreadBase::CZuMutexThreadBase() : m_section(std::make_shared<std::recursive_mutex>()) {}

int32_t CZuMutexThreadBase::Lock() {
  m_section->lock();
  NoteLocked();
  return ZU_OK;
}

int32_t CZuMutexThreadBase::TryLock() {
  if (!m_section->try_lock()) return ZU_ERROR_FAILURE;
  NoteLocked();
  return ZU_OK;
}

int32_t CZuMutexThreadBase::UnLock() {
  // This must come before the unlock, after which another thread may be writing the same fields.
  if (--m_depth == 0) m_owner = {};
  m_section->unlock();
  return ZU_OK;
}

void CZuMutexThreadBase::NoteLocked() {
  m_owner = std::this_thread::get_id();
  ++m_depth;
}

CZuEnsureSingleThread::CZuEnsureSingleThread() : m_thread(std::this_thread::get_id()) {}

void CZuEnsureSingleThread::EnsureSingleThread() const {
  if (std::this_thread::get_id() == m_thread) return;
  zu::TraceLine(ZU_TRACE_ERROR, zu::kUtilityModule, "Assert failed: used from a second thread");
  zu_assertion_report();
}

ThreadWaiter::ThreadWaiter(uint32_t signalCount) : m_missingSignals(signalCount) {}

void ThreadWaiter::Signal() {
  const std::lock_guard lock(m_mutex);
  // Surplus signals are ignored, so the count cannot wrap below zero.
  if (m_missingSignals != 0 && --m_missingSignals == 0) m_signalled.notify_all();
}

void ThreadWaiter::Wait() {
  std::unique_lock lock(m_mutex);
  // The condition also covers signals that came before the wait, and spurious wakeups.
  m_signalled.wait(lock, [this] { return m_missingSignals == 0; });
}
