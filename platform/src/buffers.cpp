/*
 * Backs data blocks and scratch buffers with vectors, and makes each message block hold one
 * reference on its data.
 */
#include <zu/buffers.h>
#include <zu/message_block.h>

CZuDataBlock::CZuDataBlock(uint32_t length) : m_bytes(length) {}

CZuDataBlock::~CZuDataBlock() = default;

char* CZuAutoBuffer::Reserve(uint32_t size) {
  if (size > m_bytes.size()) m_bytes.resize(size);
  return m_bytes.data();
}

CZuMessageBlock::CZuMessageBlock(CZuDataBlock* data, CZuMessageBlock* next) : m_pNext(next) {
  // Reset_i takes over a reference, so one is added for it here.
  if (data != nullptr) data->AddReference();
  Reset_i(data);
}

CZuMessageBlock::~CZuMessageBlock() { Reset_i(nullptr); }
