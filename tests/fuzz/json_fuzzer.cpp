/*
 * Parses the bytes as JSON, then writes the value out and parses that text again.
 */
#include <cstddef>
#include <cstdint>

#include "foundations/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JsonValue value = JsonValue::ParseText({reinterpret_cast<const char*>(data), size});
  JsonValue::ParseText(JsonValue::ObjectToString(value));
  return 0;
}
