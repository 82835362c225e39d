/*
 * Builds, copies and moves JSON values. Copying, moving and assigning go through Assign, which
 * takes over only what belongs to the source's kind. For numbers it calls SetInteger or SetReal,
 * which derive the other numeric fields from the one given.
 */
#include "foundations/json_value.h"

#include <utility>

#include "foundations/arithmetic.h"

template <typename Source>
void JsonValue::Assign(Source&& source) {
  kind = source.kind;
  switch (kind) {
    case JsonKind::Null:
      break;
    case JsonKind::String:
      // Forwarding makes this a move when the source is an rvalue and a copy when it is const.
      stringValue = std::forward<Source>(source).stringValue;
      break;
    case JsonKind::Object:
      members = std::forward<Source>(source).members;
      break;
    case JsonKind::Array:
      elements = std::forward<Source>(source).elements;
      break;
    case JsonKind::Bool:
      boolValue = source.boolValue;
      break;
    case JsonKind::Int:
      SetInteger(kind, source.intValue);
      break;
    case JsonKind::Int64:
      SetInteger(kind, source.int64Value);
      break;
    case JsonKind::Unsigned:
      SetInteger(kind, source.unsignedValue);
      break;
    case JsonKind::Double:
      SetReal(kind, source.doubleValue);
      break;
    case JsonKind::Float:
      SetReal(kind, source.floatValue);
      // SetReal has just stored the widened float here; the source's own double may be more
      // precise.
      doubleValue = source.doubleValue;
      break;
  }
}

JsonValue::JsonValue(unsigned int number) { SetInteger(JsonKind::Unsigned, number); }
JsonValue::JsonValue(double number) { SetReal(JsonKind::Double, number); }
JsonValue::JsonValue(bool flag) : kind(JsonKind::Bool), boolValue(flag) {}
JsonValue::JsonValue(const JsonObject& object) : kind(JsonKind::Object), members(object) {}
JsonValue::JsonValue(const JsonValue& other) { Assign(other); }
JsonValue::JsonValue(JsonValue&& other) noexcept { Assign(std::move(other)); }

// Taking the argument by value completes the copy before this value changes, so a value can be
// assigned one of its own members.
JsonValue& JsonValue::operator=(JsonValue other) noexcept {
  Assign(std::move(other));
  return *this;
}

void JsonValue::SetInteger(JsonKind integerKind, int64_t number) {
  kind = integerKind;
  // Keeps the low 32 bits: 3000000000 becomes -1294967296, whereas SetReal saturates to
  // 2147483647.
  intValue = static_cast<int32_t>(number);
  int64Value = number;
  floatValue = static_cast<float>(number);
  doubleValue = static_cast<double>(number);
  if (number >= 0) unsignedValue = static_cast<uint32_t>(number);
}

void JsonValue::SetReal(JsonKind realKind, double number) {
  kind = realKind;
  intValue = lumo::SaturateCast<int32_t>(number);
  int64Value = lumo::SaturateCast<int64_t>(number);
  floatValue = static_cast<float>(number);
  doubleValue = number;
  if (number >= 0) unsignedValue = lumo::SaturateCast<uint32_t>(number);
}
