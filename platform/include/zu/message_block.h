#pragma once

#include <cstdint>

#include <zu/buffers.h>
#include <zu/export.h>

/// A read and a write position in a data block; one link of a chain of them.
///
/// Misuse is traced as a failed assertion. The pointer operations then answer ZU_ERROR_FAILURE
/// when the block is locked for their direction, and ZU_ERROR_NOT_ENOUGH when the step does not
/// fit.
class ZU_API CZuMessageBlock {
 public:
  /// Takes a reference of `data`. Does not own `next`.
  explicit CZuMessageBlock(CZuDataBlock* data, CZuMessageBlock* next = nullptr);
  CZuMessageBlock(const CZuMessageBlock&) = delete;
  CZuMessageBlock& operator=(const CZuMessageBlock&) = delete;
  ~CZuMessageBlock();

  /// Starts over, empty, on `data` or on nothing. A new block comes with a reference that the
  /// caller hands over; the reference of the old one is given up.
  void Reset_i(CZuDataBlock* data);

  uint32_t GetTopLevelLength() const;
  uint32_t GetTopLevelSpace() const;
  CZuMessageBlock* GetNext() const;

  void LockReading();
  void LockWriting();

  const char* GetTopLevelReadPtr() const;
  char* GetTopLevelWritePtr() const;
  int32_t AdvanceTopLevelWritePtr(uint32_t aStep);
  int32_t RetreatTopLevelWritePtr(uint32_t aStep);
  int32_t AdvanceTopLevelReadPtr(uint32_t aStep);

 private:
  CZuMessageBlock* m_pNext;
  CZuDataBlock* m_pDataBlock = nullptr;
  char* m_pReadPtr = nullptr;
  char* m_pWritePtr = nullptr;
  char* m_pBeginPtr = nullptr;
  char* m_pEndPtr = nullptr;
  uint32_t m_Flag = 0;
};
