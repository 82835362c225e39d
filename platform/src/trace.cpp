/*
 * Filters trace lines by level and hands them to the installed sink, or to stderr when there is
 * none. It also counts failed assertions. The mask and the count are atomic, while a mutex guards
 * the sink pointer.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <zu/trace.h>

namespace {

std::atomic<int32_t> g_mask{ZU_TRACE_WARNING};
std::atomic<uint32_t> g_assertionCount{0};

struct InstalledSink {
  std::mutex mutex;
  std::shared_ptr<const zu::TraceSink> sink;
};

InstalledSink& Installed() {
  // Never destroyed: static destructors may trace.
  static auto* installed = new InstalledSink;
  return *installed;
}

// The caller gets its own share of the sink and runs it outside the lock. The sink may therefore
// trace or be replaced meanwhile without a deadlock or a dangling call.
std::shared_ptr<const zu::TraceSink> CurrentSink() {
  const std::lock_guard lock(Installed().mutex);
  return Installed().sink;
}

void WriteToStderr(int32_t level, const char* module, std::string_view text) {
  static constexpr const char* kLevelNames[] = {"error", "warning", "info", "debug", "detail"};
  // The level is clamped so that it cannot index outside the names, and the text is printed by
  // length because it need not be terminated.
  std::fprintf(stderr, "[%s] %s: %.*s\n", module,
               kLevelNames[std::clamp(level, ZU_TRACE_ERROR, ZU_TRACE_DETAIL)],
               static_cast<int>(text.size()), text.data());
}

}  // namespace

int32_t get_external_trace_mask() { return g_mask.load(std::memory_order_relaxed); }

bool is_module_trace_enabled(int32_t level, const char* /*module*/) {
  return level <= get_external_trace_mask();
}

void util_adapter_trace(int32_t level, const char* module, const char* text, uint32_t length) {
  if (text == nullptr || !is_module_trace_enabled(level, module)) return;
  if (module == nullptr) module = "";
  if (const auto sink = CurrentSink()) {
    (*sink)(level, module, {text, length});
  } else {
    WriteToStderr(level, module, {text, length});
  }
}

void zu_assertion_report() { ++g_assertionCount; }

void zu::SetTraceMask(int32_t mask) { g_mask = mask; }

void zu::SetTraceSink(TraceSink sink) {
  // An empty function becomes a null pointer, which brings back the output to stderr.
  auto replacement = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
  const std::lock_guard lock(Installed().mutex);
  // After the swap `replacement` holds the old sink. It was declared before the lock, so it is
  // released after the unlock.
  Installed().sink.swap(replacement);
}

uint32_t zu::AssertionCount() { return g_assertionCount; }
