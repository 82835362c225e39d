#pragma once

#include <atomic>
#include <cstdint>

#include <zu/export.h>
#include <zu/threading.h>

class ZU_API IZuReferenceControl {
 public:
  IZuReferenceControl();
  IZuReferenceControl(const IZuReferenceControl&);
  IZuReferenceControl& operator=(const IZuReferenceControl&);
  virtual uint32_t AddReference() = 0;
  virtual uint32_t ReleaseReference() = 0;
  virtual ~IZuReferenceControl();
};

/// A reference count that is safe across threads. It starts at 0.
template <typename Mutex>
class ZU_API CZuReferenceControlT {
 public:
  CZuReferenceControlT();
  CZuReferenceControlT(const CZuReferenceControlT& other);
  CZuReferenceControlT& operator=(const CZuReferenceControlT& other);
  virtual ~CZuReferenceControlT();

  /// Called by the release that reaches 0. Destroys the object.
  virtual void OnReferenceDestory();

  /// Both answer the new count.
  uint32_t AddReference();
  uint32_t ReleaseReference();

 private:
  std::atomic<uint32_t> m_count{0};
};

extern template class CZuReferenceControlT<CZuMutexThread>;
