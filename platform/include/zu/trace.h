#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <zu/export.h>

// Trace levels. A line is written when its level is not above the mask.
inline constexpr int32_t ZU_TRACE_NOTHING = -1;  ///< As a mask only.
inline constexpr int32_t ZU_TRACE_ERROR = 0;
inline constexpr int32_t ZU_TRACE_WARNING = 1;
inline constexpr int32_t ZU_TRACE_INFO = 2;
inline constexpr int32_t ZU_TRACE_DEBUG = 3;
inline constexpr int32_t ZU_TRACE_DETAIL = 4;

/// The size of the buffer in which a trace line is put together.
inline constexpr uint32_t ZU_TRACE_LINE_SIZE = 1024;

ZU_API int32_t get_external_trace_mask();
ZU_API bool is_module_trace_enabled(int32_t level, const char* module);
ZU_API void util_adapter_trace(int32_t level, const char* module, const char* text,
                               uint32_t length);

/// Reports a failed assertion, whose line the caller has traced. Execution goes on.
ZU_API void zu_assertion_report();

/// Writes the file name of the program or library that holds `address`. False when it is unknown.
ZU_API bool GetCallerModuleName(const void* address, char* buffer, uint32_t size);

/// The host's controls of the stand-in. The module itself uses nothing in this namespace.
namespace zu {

/// Takes the lines of all threads, with no lock held.
using TraceSink =
    std::function<void(int32_t level, std::string_view module, std::string_view text)>;

/// The mask starts at ZU_TRACE_WARNING.
ZU_API void SetTraceMask(int32_t mask);

/// An empty sink sends the lines to stderr, where they go at the start.
ZU_API void SetTraceSink(TraceSink sink);

/// How often zu_assertion_report has been called.
ZU_API uint32_t AssertionCount();

}  // namespace zu
