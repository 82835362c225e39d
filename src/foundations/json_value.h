#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class JsonKind : uint32_t {
  Null = 0,
  String = 1,
  Int = 2,
  Int64 = 3,
  Float = 4,
  Double = 5,
  Object = 6,
  Array = 7,
  Bool = 8,
  Unsigned = 9,
};

enum class JsonBracket : uint32_t {
  Object = 0,
  Array = 1,
};

class JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

/// The containers that are open while a text is read.
using JsonNestingStack = std::deque<JsonBracket>;

/// A value in the dialect of JSON in which bandwidth histories are stored. Those histories rely on
/// its quirks: the reader is lenient about scalars and separators, and the writer escapes nothing.
///
/// A number fills all five numeric fields, so a reader takes whichever it needs. A string or an
/// array is made by setting the kind and the field.
class JsonValue {
 public:
  JsonValue() = default;
  explicit JsonValue(unsigned int number);
  explicit JsonValue(double number);
  explicit JsonValue(bool flag);
  explicit JsonValue(const JsonObject& object);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  ~JsonValue() = default;

  /// Sets the kind and the fields that go with it. The others keep what they held, and so does
  /// `unsignedValue` when the number is negative.
  JsonValue& operator=(JsonValue other) noexcept;

  /// An object or an array. Null when the text is anything else, is malformed, or nests deeper
  /// than kMaxDepth.
  static JsonValue Parse(std::string_view text, JsonNestingStack& stack);
  static JsonValue ParseText(std::string_view text);

  static std::string ToString(const JsonValue& value);

  /// The text of an object or an array; empty for any other kind.
  static std::string ObjectToString(const JsonValue& value);

  static constexpr size_t kMaxDepth = 64;

  JsonKind kind = JsonKind::Null;
  int32_t intValue = 0;
  float floatValue = 0;
  double doubleValue = 0;
  std::string stringValue;
  JsonObject members;
  JsonArray elements;
  bool boolValue = false;
  uint32_t unsignedValue = 0;
  int64_t int64Value = 0;

 private:
  struct Reading;

  template <typename Source>
  void Assign(Source&& source);
  void SetInteger(JsonKind integerKind, int64_t number);
  void SetReal(JsonKind realKind, double number);

  static JsonValue ParseContainer(std::string_view text, Reading& reading);
  static JsonValue ParseObject(std::string_view text, Reading& reading);
  static JsonValue ParseArray(std::string_view text, Reading& reading);
  static JsonValue ParseValue(std::string_view& text, bool& error, Reading& reading);
  static JsonValue ParseNested(std::string_view& text, bool& error, Reading& reading);
  static JsonValue ParseString(std::string_view& text, bool& error);
  static JsonValue ParseScalar(std::string_view& text, bool& error, JsonNestingStack& stack);
  static JsonValue FromToken(std::string_view token);
  static std::string UnescapeString(std::string_view body);
  static size_t FindMatchingBracket(std::string_view text, JsonNestingStack& stack);
  static size_t FindStringEnd(std::string_view text, size_t from);
  static std::string_view Trim(std::string_view text);
  static std::string ArrayToString(const JsonValue& value);
};
