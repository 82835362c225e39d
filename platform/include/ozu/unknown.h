#pragma once

#include <cstdint>

#include <zu/export.h>

namespace ozu {

/// The base of the engine's own interfaces.
class ZU_API IOzuUnknown {
 public:
  IOzuUnknown();
  IOzuUnknown(const IOzuUnknown&);
  IOzuUnknown& operator=(const IOzuUnknown&);
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IOzuUnknown() = default;
};

}  // namespace ozu
