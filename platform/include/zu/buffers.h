#pragma once

#include <cstdint>
#include <vector>

#include <zu/export.h>
#include <zu/reference_control.h>

/// Bytes on the heap that message blocks share. The last of them to let go destroys it.
class ZU_API CZuDataBlock : public CZuReferenceControlT<CZuMutexThread> {
 public:
  explicit CZuDataBlock(uint32_t length);
  ~CZuDataBlock() override;

  char* GetBasePtr();
  uint32_t GetLength() const;
  uint32_t GetCapacity() const;

 private:
  std::vector<char> m_bytes;
};

/// Bytes that somebody else owns.
class ZU_API CZuDataBlockNoMalloc {
 public:
  CZuDataBlockNoMalloc(char* base, uint32_t length) : m_base(base), m_length(length) {}
  CZuDataBlockNoMalloc& operator=(const CZuDataBlockNoMalloc&);
  CZuDataBlockNoMalloc& operator=(CZuDataBlockNoMalloc&&) noexcept;

  char* GetBasePtr() const { return m_base; }
  uint32_t GetLength() const { return m_length; }

 private:
  char* m_base;
  uint32_t m_length;
};

/// Scratch space that grows on demand.
class ZU_API CZuAutoBuffer {
 public:
  CZuAutoBuffer& operator=(const CZuAutoBuffer&);

  char* Reserve(uint32_t size);

 private:
  std::vector<char> m_bytes;
};
