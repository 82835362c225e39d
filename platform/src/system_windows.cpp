/*
 * Finds the module that holds an address, to give its file name or to pin this library in the
 * process.
 */
#include <filesystem>

#include <windows.h>

#include <zu/text_formator.h>
#include <zu/trace.h>

#include "system.h"

namespace {

HMODULE ModuleAt(const void* address, DWORD flags) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                     static_cast<const char*>(address), &module);
  return module;
}

}  // namespace

bool GetCallerModuleName(const void* address, char* buffer, uint32_t size) {
  // The reference count is left unchanged, so there is no handle to free afterwards.
  const HMODULE module = ModuleAt(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  wchar_t path[MAX_PATH] = {};
  // A zeroed buffer and one character held back keep the path terminated.
  if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH - 1) == 0) return false;
  return !(CZuTextFormator(buffer, size) << std::filesystem::path(path).filename().string())
              .WasCut();
}

void zu::PinLibrary() {
  static const char marker = 0;
  ModuleAt(&marker, GET_MODULE_HANDLE_EX_FLAG_PIN);
}
