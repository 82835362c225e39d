#pragma once

#include <cstdint>
#include <tuple>

#include "foundations/option_payload.h"
#include "foundations/service_trace.h"

namespace lumo {

/// Stands for the call's error code among the parts of a trace line.
struct ErrorCodePart {};
inline constexpr ErrorCodePart kErrorCode;

/// How an operation of the call ended, and the lines that its proxy writes about it. A line is
/// given as its parts, which are formatted only when it is written; a tuple of parts is a part too.
class [[nodiscard]] CallOutcome {
 public:
  CallOutcome(const void* proxy, bool hasCall, int32_t errorCode)
      : m_proxy(proxy), m_hasCall(hasCall), m_errorCode(errorCode) {}

  bool Succeeded() const { return m_hasCall && m_errorCode == 0; }

  template <typename... Parts>
  const CallOutcome& OnSuccess(TraceLevel level, const Parts&... parts) const {
    if (Succeeded()) Trace(level, parts...);
    return *this;
  }

  /// Answers kSuccess or kFailure. The line goes on to say whether there is a call.
  template <typename... Parts>
  int32_t OnFailure(const Parts&... parts) const {
    return OnFailureWithTail(", m_koviCall ", parts...);
  }

  /// The same, in other words than ", m_koviCall ".
  template <typename... Parts>
  int32_t OnFailureWithTail(const char* tail, const Parts&... parts) const {
    if (Succeeded()) return kSuccess;
    Trace(TraceLevel::Error, parts..., tail, m_hasCall ? "not null" : "null");
    return kFailure;
  }

 private:
  template <typename... Parts>
  void Trace(TraceLevel level, const Parts&... parts) const {
    if (!IsServiceTraced(level)) return;
    ServiceTraceLine line(level, m_proxy);
    (Append(line, parts), ...);
  }

  template <typename Part>
  void Append(ServiceTraceLine& line, const Part& part) const {
    line << part;
  }

  template <typename... Parts>
  void Append(ServiceTraceLine& line, const std::tuple<Parts...>& group) const {
    std::apply([&](const Parts&... parts) { (this->Append(line, parts), ...); }, group);
  }

  void Append(ServiceTraceLine& line, ErrorCodePart /*part*/) const { line << m_errorCode; }

  const void* m_proxy;
  bool m_hasCall;
  int32_t m_errorCode;
};

}  // namespace lumo
