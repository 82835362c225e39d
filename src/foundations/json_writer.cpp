/*
 * Turns a JSON value into compact text without blanks between tokens. ToString writes scalars
 * itself and hands containers to ObjectToString, which comes back to it for each member or,
 * through ArrayToString, each element.
 */
#include "foundations/json_value.h"
#include "foundations/number_text.h"

std::string JsonValue::ToString(const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::String:
      return '"' + value.stringValue + '"';
    case JsonKind::Int:
      return std::to_string(value.intValue);
    case JsonKind::Int64:
      return std::to_string(value.int64Value);
    case JsonKind::Unsigned:
      return std::to_string(value.unsignedValue);
    case JsonKind::Float:
      // Fixed notation keeps the point even for whole numbers: 3 becomes "3.000000", which the
      // reader takes as a Double, not an Int.
      return lumo::ToFixedText(value.floatValue);
    case JsonKind::Double:
      return lumo::ToFixedText(value.doubleValue);
    case JsonKind::Bool:
      return value.boolValue ? "true" : "false";
    case JsonKind::Object:
    case JsonKind::Array:
      return ObjectToString(value);
  }
  // Reached only by a kind outside the enumeration.
  return {};
}

std::string JsonValue::ObjectToString(const JsonValue& value) {
  if (value.kind == JsonKind::Array) return ArrayToString(value);
  if (value.kind != JsonKind::Object) return {};
  std::string text = "{";
  for (const auto& [key, member] : value.members) {
    // Text longer than the opening brace means that a member precedes this one.
    if (text.size() > 1) text += ',';
    text += '"' + key + "\":" + ToString(member);
  }
  return text + '}';
}

std::string JsonValue::ArrayToString(const JsonValue& value) {
  std::string text = "[";
  for (const JsonValue& element : value.elements) {
    // The address identifies the first element, whatever the values are.
    if (&element != &value.elements.front()) text += ',';
    text += ToString(element);
  }
  return text + ']';
}
