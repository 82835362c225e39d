/*
 * Asks the dynamic linker which library holds an address, to give that library's file name or to
 * keep this library loaded.
 */
#include <filesystem>

#include <dlfcn.h>

#include <zu/text_formator.h>
#include <zu/trace.h>

#include "system.h"

namespace {

const char* PathOfModuleAt(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fname : nullptr;
}

}  // namespace

bool GetCallerModuleName(const void* address, char* buffer, uint32_t size) {
  const char* path = PathOfModuleAt(address);
  if (path == nullptr) return false;
  return !(CZuTextFormator(buffer, size) << std::filesystem::path(path).filename().string())
              .WasCut();
}

void zu::PinLibrary() {
  static const char marker = 0;
  // RTLD_NOLOAD loads nothing new; it lets RTLD_NODELETE be applied to the library already in
  // memory.
  dlopen(PathOfModuleAt(&marker), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
