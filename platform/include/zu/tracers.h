#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include <zu/export.h>

/// Traces "Enter" and "Leave" with the function's name around a scope, at ZU_TRACE_INFO.
class ZU_API CZuT120FuncTracer {
 public:
  CZuT120FuncTracer(const char* module, const char* function);
  CZuT120FuncTracer(const CZuT120FuncTracer&);
  CZuT120FuncTracer& operator=(const CZuT120FuncTracer&);
  virtual ~CZuT120FuncTracer();

 private:
  const char* m_module;
  const char* m_function;
};

/// The same for the utility library's own functions, with a switch for each of the two lines.
class ZU_API CZuUtilFuncTracer {
 public:
  CZuUtilFuncTracer(const char* function, bool tracesEnter, bool tracesLeave);
  CZuUtilFuncTracer(const CZuUtilFuncTracer&);
  CZuUtilFuncTracer& operator=(const CZuUtilFuncTracer&);
  virtual ~CZuUtilFuncTracer();

 private:
  void Leave() const;

  bool m_tracesEnter;
  bool m_tracesLeave;
  const char* m_function;
};

/// A trace file that several threads may write to.
class ZU_API CZuDovTrace {
 public:
  CZuDovTrace();
  virtual ~CZuDovTrace();

  bool Open(const char* path);
  void WriteLine(const char* text);
  void Close();

 private:
  std::recursive_mutex m_mutex;
  std::FILE* m_file = nullptr;
};
