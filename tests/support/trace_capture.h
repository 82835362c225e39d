/*
 * Installs a trace sink that copies lines into a mutex-guarded log, which tests then search by
 * substring.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <lumo/init.h>
#include <zu/trace.h>

namespace lumo::test {

/// Collects the trace lines of all threads while it lives.
class TraceCapture {
 public:
  struct Line {
    int32_t level;  ///< The utility library's: ZU_TRACE_ERROR and so on.
    std::string module;
    std::string text;
  };

  explicit TraceCapture(int32_t mask = ZU_TRACE_DETAIL) {
    LUMOInit();
    // The sink holds its own reference to the log, so a call still running on another thread
    // during destruction has a valid mutex and vector.
    zu::SetTraceSink([log = m_log](int32_t level, std::string_view module, std::string_view text) {
      const std::lock_guard lock(log->mutex);
      log->lines.push_back({level, std::string(module), std::string(text)});
    });
    zu::SetTraceMask(mask);
  }

  ~TraceCapture() {
    // Resets to no tracing and an empty sink; whatever mask or sink was set before the constructor
    // is not restored.
    zu::SetTraceMask(ZU_TRACE_NOTHING);
    zu::SetTraceSink({});
  }

  /// The lines that hold `part`.
  std::vector<Line> Lines(std::string_view part = "") const {
    const std::lock_guard lock(m_log->mutex);
    std::vector<Line> lines;
    for (const Line& line : m_log->lines) {
      // An empty `part` is found at position 0, so the default argument returns every line.
      if (line.text.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  size_t Count(std::string_view part) const { return Lines(part).size(); }
  bool Has(std::string_view part) const { return Count(part) != 0; }

 private:
  struct Log {
    std::mutex mutex;
    std::vector<Line> lines;
  };

  std::shared_ptr<Log> m_log = std::make_shared<Log>();
};

}  // namespace lumo::test
