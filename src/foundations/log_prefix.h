#pragma once

#include <string>

namespace kovi {

/// The base of an object whose trace lines begin with a prefix.
class CLogPrefix {
 public:
  virtual ~CLogPrefix() = default;
  virtual void SetLogPrefix(const std::string& prefix) { m_logPrefix = prefix; }

 protected:
  std::string m_logPrefix;
};

}  // namespace kovi
