#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <zu/export.h>

/// A recursive mutex. Copies stand for the same critical section.
class ZU_API CZuMutexThreadBase {
 public:
  using CriticalSection = std::shared_ptr<std::recursive_mutex>;

  CZuMutexThreadBase();
  CZuMutexThreadBase(const CZuMutexThreadBase&);
  CZuMutexThreadBase& operator=(const CZuMutexThreadBase&);
  virtual ~CZuMutexThreadBase();

  int32_t Lock();
  int32_t TryLock();
  int32_t UnLock();
  CriticalSection& GetMutexType();

 private:
  void NoteLocked();

  CriticalSection m_section;

  // Who holds the section through this object, and how often: for a debugger's eyes.
  std::thread::id m_owner;
  uint32_t m_depth = 0;
};

class ZU_API CZuMutexThread : public CZuMutexThreadBase {};

/// Takes a mutex's place where none is needed.
class ZU_API CZuMutexNull {
 public:
  CZuMutexNull();
  ~CZuMutexNull();

  int32_t Lock();
  int32_t TryLock();
  int32_t UnLock();
};

/// Counts its locks and excludes nobody.
class ZU_API CZuFakeMutex {
 public:
  CZuFakeMutex& operator=(const CZuFakeMutex&);

  void Lock() { ++m_depth; }
  void UnLock() { --m_depth; }
  bool IsLocked() const { return m_depth != 0; }

 private:
  uint32_t m_depth = 0;
};

/// Asserts that an object stays on the thread that made it.
class ZU_API CZuEnsureSingleThread {
 public:
  CZuEnsureSingleThread();
  CZuEnsureSingleThread& operator=(const CZuEnsureSingleThread&);
  CZuEnsureSingleThread& operator=(CZuEnsureSingleThread&&) noexcept;

  void EnsureSingleThread() const;

 private:
  std::thread::id m_thread;
};

/// Takes a mutex's place in an object of one thread, and asserts that it is so.
class ZU_API CZuMutexNullSingleThread {
 public:
  CZuMutexNullSingleThread();

  int32_t Lock();
  int32_t TryLock();
  int32_t UnLock();

 private:
  CZuEnsureSingleThread m_checker;
};

/// Lets a thread wait until a number of others have signalled.
class ZU_API ThreadWaiter {
 public:
  ThreadWaiter();
  explicit ThreadWaiter(uint32_t signalCount);

  void Signal();
  void Wait();

 private:
  std::mutex m_mutex;
  std::condition_variable m_signalled;
  uint32_t m_missingSignals;
};

/// Raises a flag when it is destroyed, so that other threads learn of the main thread's exit.
class ZU_API CZuMainThreadExitProtect {
 public:
  CZuMainThreadExitProtect();
  ~CZuMainThreadExitProtect();

  void SetFlag(bool* exited) { m_exited = exited; }

 private:
  bool* m_exited;
};
