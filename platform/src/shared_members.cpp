// The members of the utility library's classes that the module exports as well, because engines
// link against them there. This one file is compiled into both libraries, so it keeps no state
// that the two would have to share.

#include <new>
#include <string>

#include <ozu/unknown.h>
#include <zu/buffers.h>
#include <zu/clock.h>
#include <zu/config_data.h>
#include <zu/event.h>
#include <zu/message_block.h>
#include <zu/reference_control.h>
#include <zu/result.h>
#include <zu/threading.h>
#include <zu/timer.h>
#include <zu/tracers.h>

#include "trace_line.h"

// Interfaces and clocks

ozu::IOzuUnknown::IOzuUnknown() = default;
ozu::IOzuUnknown::IOzuUnknown(const IOzuUnknown&) = default;
ozu::IOzuUnknown& ozu::IOzuUnknown::operator=(const IOzuUnknown&) = default;

IZuEvent::IZuEvent() : IZuEvent(0) {}
IZuEvent::IZuEvent(const IZuEvent&) = default;
IZuEvent& IZuEvent::operator=(const IZuEvent&) = default;
IZuEvent::~IZuEvent() = default;

IZuEventQueue::IZuEventQueue() = default;
IZuEventQueue::IZuEventQueue(const IZuEventQueue&) = default;
IZuEventQueue& IZuEventQueue::operator=(const IZuEventQueue&) = default;
IZuEventQueue::~IZuEventQueue() = default;

IZuTimerHandler::IZuTimerHandler() = default;
IZuTimerHandler::IZuTimerHandler(const IZuTimerHandler&) = default;
IZuTimerHandler::~IZuTimerHandler() = default;

IZuTimerQueue::IZuTimerQueue() = default;
IZuTimerQueue::IZuTimerQueue(const IZuTimerQueue&) = default;
IZuTimerQueue& IZuTimerQueue::operator=(const IZuTimerQueue&) = default;
IZuTimerQueue::~IZuTimerQueue() = default;

CZuTimerWrapperIDSink::CZuTimerWrapperIDSink() = default;
CZuTimerWrapperIDSink::CZuTimerWrapperIDSink(const CZuTimerWrapperIDSink&) = default;
CZuTimerWrapperIDSink& CZuTimerWrapperIDSink::operator=(const CZuTimerWrapperIDSink&) = default;
CZuTimerWrapperIDSink::~CZuTimerWrapperIDSink() = default;

CZuTimeValue& CZuTimeValue::operator=(CZuTimeValue&&) noexcept = default;

low_tick_policy& low_tick_policy::operator=(const low_tick_policy&) = default;
low_tick_policy& low_tick_policy::operator=(low_tick_policy&&) noexcept = default;
tick_policy& tick_policy::operator=(const tick_policy&) = default;
tick_policy& tick_policy::operator=(tick_policy&&) noexcept = default;
timer_policy& timer_policy::operator=(const timer_policy&) = default;
timer_policy& timer_policy::operator=(timer_policy&&) noexcept = default;

// Reference counts

IZuReferenceControl::IZuReferenceControl() = default;
IZuReferenceControl::IZuReferenceControl(const IZuReferenceControl&) = default;
IZuReferenceControl& IZuReferenceControl::operator=(const IZuReferenceControl&) = default;
IZuReferenceControl::~IZuReferenceControl() = default;

template <typename Mutex>
CZuReferenceControlT<Mutex>::CZuReferenceControlT() = default;

// The count is read out as a plain number, so the copy starts as a separate counter holding the
// value that the other had at that moment.
template <typename Mutex>
CZuReferenceControlT<Mutex>::CZuReferenceControlT(const CZuReferenceControlT& other)
    : m_count(other.m_count.load()) {}

template <typename Mutex>
CZuReferenceControlT<Mutex>& CZuReferenceControlT<Mutex>::operator=(
    const CZuReferenceControlT& other) {
  // The exchange puts in the other's count in one step; the count it replaces is dropped.
  m_count.exchange(other.m_count);
  return *this;
}

template <typename Mutex>
CZuReferenceControlT<Mutex>::~CZuReferenceControlT() = default;

// The object must have come from `new`, and nothing may touch it after this call.
template <typename Mutex>
void CZuReferenceControlT<Mutex>::OnReferenceDestory() {
  delete this;
}

template <typename Mutex>
uint32_t CZuReferenceControlT<Mutex>::AddReference() {
  return ++m_count;
}

// The decremented count is kept in a local, because the object may already be gone when it is
// returned. From a count of 2, the first release answers 1 and the second answers 0 and destroys
// the object.
template <typename Mutex>
uint32_t CZuReferenceControlT<Mutex>::ReleaseReference() {
  const uint32_t count = --m_count;
  if (count == 0) OnReferenceDestory();
  return count;
}

// The member bodies are in a source file rather than a header, so another mutex type needs an
// instantiation of its own before it can link.
template class CZuReferenceControlT<CZuMutexThread>;

// Threads

CZuMutexThreadBase::CZuMutexThreadBase(const CZuMutexThreadBase&) = default;
// The section is held through a shared pointer, so after an assignment both objects lock the same
// recursive mutex.
CZuMutexThreadBase& CZuMutexThreadBase::operator=(const CZuMutexThreadBase&) = default;
CZuMutexThreadBase::~CZuMutexThreadBase() = default;
// Locking through the returned section bypasses the owner and depth that Lock and UnLock keep.
CZuMutexThreadBase::CriticalSection& CZuMutexThreadBase::GetMutexType() { return m_section; }

CZuMutexNull::CZuMutexNull() = default;
CZuMutexNull::~CZuMutexNull() = default;
// These calls report success without excluding anyone, so code written for a mutex can use this
// class where no locking is wanted.
int32_t CZuMutexNull::Lock() { return ZU_OK; }
int32_t CZuMutexNull::TryLock() { return ZU_OK; }
int32_t CZuMutexNull::UnLock() { return ZU_OK; }

CZuFakeMutex& CZuFakeMutex::operator=(const CZuFakeMutex&) = default;

CZuEnsureSingleThread& CZuEnsureSingleThread::operator=(const CZuEnsureSingleThread&) = default;
CZuEnsureSingleThread& CZuEnsureSingleThread::operator=(CZuEnsureSingleThread&&) noexcept = default;

CZuMutexNullSingleThread::CZuMutexNullSingleThread() = default;

// A call from a second thread is traced and counted as a failed assertion, but the answer is still
// ZU_OK, so the caller cannot tell from it.
int32_t CZuMutexNullSingleThread::Lock() {
  m_checker.EnsureSingleThread();
  return ZU_OK;
}

// TryLock and UnLock go through Lock so that they make the same thread check.
int32_t CZuMutexNullSingleThread::TryLock() { return Lock(); }
int32_t CZuMutexNullSingleThread::UnLock() { return Lock(); }

// Without a count, a single Signal releases the waiters.
ThreadWaiter::ThreadWaiter() : ThreadWaiter(1) {}

CZuMainThreadExitProtect::CZuMainThreadExitProtect() : m_exited(nullptr) {}

// Code that has pointed m_exited at a flag of its own can tell afterwards that this object is
// gone. The flag must therefore live at least as long as the object or until the pointer is
// cleared.
CZuMainThreadExitProtect::~CZuMainThreadExitProtect() {
  if (m_exited != nullptr) *m_exited = true;
  m_exited = nullptr;
}

// Tracing

CZuTextFormator::CZuTextFormator(const CZuTextFormator&) = default;
CZuTextFormator& CZuTextFormator::operator=(const CZuTextFormator&) = default;
CZuTextFormator::~CZuTextFormator() = default;

CZuUtilFuncTracer::CZuUtilFuncTracer(const CZuUtilFuncTracer&) = default;
CZuUtilFuncTracer& CZuUtilFuncTracer::operator=(const CZuUtilFuncTracer&) = default;
// Leave checks whether the leave line is wanted. A copy carries the same setting, so it traces its
// own line when it is destroyed.
CZuUtilFuncTracer::~CZuUtilFuncTracer() { Leave(); }

CZuT120FuncTracer::CZuT120FuncTracer(const char* module, const char* function)
    : m_module(module), m_function(function) {
  zu::TraceLine(ZU_TRACE_INFO, m_module, "Enter ", m_function);
}

// Copying writes no Enter line, yet the copy writes a Leave line when it is destroyed.
CZuT120FuncTracer::CZuT120FuncTracer(const CZuT120FuncTracer&) = default;
CZuT120FuncTracer& CZuT120FuncTracer::operator=(const CZuT120FuncTracer&) = default;

CZuT120FuncTracer::~CZuT120FuncTracer() {
  zu::TraceLine(ZU_TRACE_INFO, m_module, "Leave ", m_function);
}

// Close does nothing to a trace that has no file open, so this also suits one that was never
// opened.
CZuDovTrace::~CZuDovTrace() { Close(); }

// Values and buffers

ConfigData::ConfigData(const char* data, uint32_t length)
    : m_form(Form::Raw), m_bytes(length, '\0') {
  // The initializer has already sized m_bytes to `length` zero bytes, so there is room for the
  // whole input.
  SafeCopy(data, m_bytes.data(), length);
}

// The length has to match exactly: with 16 bytes stored, a caller that passes 32 gets false, and
// its buffer is left untouched.
bool ConfigData::CopyBufferTo(char* buffer, uint32_t length) const {
  if (buffer == nullptr || !IsValid() || length != m_bytes.size()) return false;
  SafeCopy(m_bytes.data(), buffer, length);
  return true;
}

char* CZuDataBlock::GetBasePtr() { return m_bytes.data(); }
uint32_t CZuDataBlock::GetLength() const { return static_cast<uint32_t>(m_bytes.size()); }
// A data block has no spare room beyond its length, so the two sizes are the same.
uint32_t CZuDataBlock::GetCapacity() const { return GetLength(); }

CZuDataBlockNoMalloc& CZuDataBlockNoMalloc::operator=(const CZuDataBlockNoMalloc&) = default;
CZuDataBlockNoMalloc& CZuDataBlockNoMalloc::operator=(CZuDataBlockNoMalloc&&) noexcept = default;

CZuAutoBuffer& CZuAutoBuffer::operator=(const CZuAutoBuffer&) = default;

// Message blocks

namespace {

// The two locks are separate bits of m_Flag, so a block can have either or both.
constexpr uint32_t READ_LOCKED = 0x100;
constexpr uint32_t WRITE_LOCKED = 0x200;

/// The name of whichever library this copy of the code is in.
const char* OwnModuleName() {
  // The address of a static inside this code lies in the library that it was linked into, which is
  // how the lookup finds the right name. The string is static too, so it is built once and the
  // returned pointer stays valid.
  try {
    static const std::string name = [] {
      static const char marker = 0;
      char buffer[128];
      // The lookup also fails when the name does not fit, so a name longer than 127 characters
      // gives an empty string and not a shortened one.
      return std::string(GetCallerModuleName(&marker, buffer, sizeof buffer) ? buffer : "");
    }();
    return name.c_str();
  } catch (const std::bad_alloc&) {
    // A literal needs no memory. The static is left uninitialized when its initializer throws, so
    // the next call tries again.
    return "errModule";
  }
}

/// Engines know an assertion by its line number, so each keeps the number that it always had.
bool Check(bool holds, int line, const char* expression) {
  // A failed check is traced and counted but does not stop the program, so callers must act on the
  // answer. The expression is only text for the trace and is not evaluated.
  if (holds) return true;
  zu::TraceLine(ZU_TRACE_ERROR, OwnModuleName(), "ZuMessageBlock", ":", line,
                " Assert failed: ", expression);
  zu_assertion_report();
  return false;
}

bool CheckReadable(uint32_t flags, int line) {
  return Check((flags & READ_LOCKED) == 0, line, "ZU_BIT_DISABLED(m_Flag, READ_LOCKED)");
}

bool CheckWritable(uint32_t flags, int line) {
  return Check((flags & WRITE_LOCKED) == 0, line, "ZU_BIT_DISABLED(m_Flag, WRITE_LOCKED)");
}

}  // namespace

// Takes over the caller's reference to `data`: none is added here, and the one held on the former
// block is released. Passing the block already held just rewinds the pointers. With a data block
// of 100 bytes, the length is then 0 and the space 100; with null, both are 0.
void CZuMessageBlock::Reset_i(CZuDataBlock* data) {
  if (data != m_pDataBlock) {
    if (m_pDataBlock != nullptr) m_pDataBlock->ReleaseReference();
    m_pDataBlock = data;
  }
  m_pReadPtr = m_pWritePtr = m_pBeginPtr = data != nullptr ? data->GetBasePtr() : nullptr;
  m_pEndPtr = data != nullptr ? m_pBeginPtr + data->GetLength() : nullptr;
}

// The step methods below keep read <= write <= end, so these differences do not go negative.
uint32_t CZuMessageBlock::GetTopLevelLength() const {
  return static_cast<uint32_t>(m_pWritePtr - m_pReadPtr);
}

uint32_t CZuMessageBlock::GetTopLevelSpace() const {
  return static_cast<uint32_t>(m_pEndPtr - m_pWritePtr);
}

CZuMessageBlock* CZuMessageBlock::GetNext() const { return m_pNext; }

// These locks are flags, not mutexes: they make later accesses fail and do not block a thread.
void CZuMessageBlock::LockReading() { m_Flag |= READ_LOCKED; }
void CZuMessageBlock::LockWriting() { m_Flag |= WRITE_LOCKED; }

const char* CZuMessageBlock::GetTopLevelReadPtr() const {
  // A locked block gives null after the failed check is reported, so callers have to test the
  // pointer.
  return CheckReadable(m_Flag, 298) ? m_pReadPtr : nullptr;
}

char* CZuMessageBlock::GetTopLevelWritePtr() const {
  return CheckWritable(m_Flag, 304) ? m_pWritePtr : nullptr;
}

// The step is compared with the space left before the pointer moves, so an oversized step cannot
// carry it past the end. With 60 of 100 bytes written, a step of 40 fills the block, while 41
// gives ZU_ERROR_NOT_ENOUGH and changes nothing.
int32_t CZuMessageBlock::AdvanceTopLevelWritePtr(uint32_t aStep) {
  if (!CheckWritable(m_Flag, 310)) return ZU_ERROR_FAILURE;
  if (!Check(GetTopLevelSpace() >= aStep, 311, "(DWORD)(m_pEndPtr - m_pWritePtr) >= aStep")) {
    return ZU_ERROR_NOT_ENOUGH;
  }
  m_pWritePtr += aStep;
  return ZU_OK;
}

// Takes back written bytes that have not been read yet. With the read pointer at 20 and the write
// pointer at 60, at most 40 can be taken back.
int32_t CZuMessageBlock::RetreatTopLevelWritePtr(uint32_t aStep) {
  if (!CheckWritable(m_Flag, 318)) return ZU_ERROR_FAILURE;
  if (!Check(GetTopLevelLength() >= aStep, 319, "(DWORD)(m_pWritePtr - m_pReadPtr) >= aStep")) {
    return ZU_ERROR_NOT_ENOUGH;
  }
  m_pWritePtr -= aStep;
  return ZU_OK;
}

// Consumes bytes up to the write pointer at most. The test uses the unread length, which avoids
// forming a pointer beyond the buffer.
int32_t CZuMessageBlock::AdvanceTopLevelReadPtr(uint32_t aStep) {
  if (!CheckReadable(m_Flag, 327)) return ZU_ERROR_FAILURE;
  if (!Check(GetTopLevelLength() >= aStep, 328, "m_pWritePtr >= m_pReadPtr + aStep")) {
    return ZU_ERROR_NOT_ENOUGH;
  }
  m_pReadPtr += aStep;
  return ZU_OK;
}
