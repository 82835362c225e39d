/*
 * Checks the JSON reader and writer mostly by rewriting a text and comparing the result, so one
 * case covers both directions. The parser is lenient in some places and strict in others, and the
 * tables mark where the border runs. Text that it refuses comes back as a null value. The locale
 * test changes state of the whole process and puts the classic locale back at its end.
 */
#include <clocale>
#include <locale>
#include <string>

#include <gtest/gtest.h>

#include "foundations/json_value.h"

namespace {

std::string Rewritten(const std::string& text) {
  return JsonValue::ToString(JsonValue::ParseText(text));
}

// A bare token such as 5 is refused at the top level, so it is wrapped as a member of an object.
JsonValue MemberFrom(const std::string& token) {
  return JsonValue::ParseText("{\"a\":" + token + "}").members.at("a");
}

// The last of two equal keys wins. Null or missing array elements are dropped, while a null member
// stays. A blank inside a number vanishes, so 1 2 reads as 12. A nested object with an empty key
// becomes null without spoiling its siblings.
TEST(Json, ReadsStructureWithItsLeniencies) {
  const struct {
    const char* text;
    const char* rewritten;
  } cases[] = {
      {R"(  {"b":{"a":1}, "c":[300]}  )", R"({"b":{"a":1},"c":[300]})"},
      {R"([{"a":1},{"b":2}])", R"([{"a":1},{"b":2}])"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":1}})", R"({"a":1})"},
      {R"({"a":{"":1},"b":NULL})", R"({"a":null,"b":null})"},
      {R"({"a":["]"]})", R"({"a":null})"},
      {R"({"a":{"b":"}"}})", R"({"a":{"b":"}"}})"},
      {"[1,null,,2]", "[1,2]"},
      {"[1 2,TRUE,False]", "[12,true,false]"},
      {R"(["a""b"[1]2,3])", R"(["a","b",[1],2,3])"},
      {"[-e,-0.0,0xinf,0x1.8]", "[0.000000,-0.000000,0,1.500000]"},
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewritten(c.text), c.rewritten) << c.text;
}

TEST(Json, MalformedTextIsNull) {
  for (const char* text : {"", "5", R"("a")", R"({"a":1)", "[1,2", R"({"a":1,})", R"({"":1})",
                           R"({"a"})", R"({"a":"b})", R"({"a":1]})", R"({"a":[})", R"(["a,b"])"}) {
    EXPECT_EQ(Rewritten(text), "null") << text;
  }
}

// The unsigned view of a large whole number keeps its low 32 bits, 4294967301 - 4294967296 = 5,
// but a negative one gives 0. Doubles saturate instead. Only a lower-case e starts an exponent, so
// 1E3 stops at 1.
TEST(Json, ChoosesTheKindOfANumberAndFillsEveryView) {
  const struct {
    const char* token;
    JsonKind kind;
    int64_t asInt64;
    uint32_t asUnsigned;
  } cases[] = {
      {"-7", JsonKind::Int, -7, 0},
      {"abc", JsonKind::Int, 0, 0},
      {"1E3", JsonKind::Int, 1, 1},
      {"99999999999E-9", JsonKind::Int, INT32_MAX, INT32_MAX},
      {"3000000000", JsonKind::Unsigned, 3'000'000'000, 3'000'000'000},
      {"-3000000000", JsonKind::Int64, -3'000'000'000, 0},
      {"4294967301", JsonKind::Int64, 4'294'967'301, 5},
      {"+1.5", JsonKind::Double, 1, 1},
      {"1e3", JsonKind::Double, 1000, 1000},
      {"1e-999", JsonKind::Double, 0, 0},
      {"1e999", JsonKind::Double, INT64_MAX, UINT32_MAX},
      {"-inf", JsonKind::Double, INT64_MIN, 0},
      {"nan", JsonKind::Double, 0, 0},
  };
  for (const auto& c : cases) {
    const JsonValue value = MemberFrom(c.token);
    EXPECT_EQ(value.kind, c.kind) << c.token;
    EXPECT_EQ(value.int64Value, c.asInt64) << c.token;
    EXPECT_EQ(value.unsignedValue, c.asUnsigned) << c.token;
  }
}

TEST(Json, UnescapesAndTrimsStrings) {
  const struct {
    const char* literal;
    const char* text;
  } cases[] = {
      {R"("  x ")", "x"},        {R"("a\tb\"\\")", "a\tb\"\\"},
      {R"("\u00e9x")", "\xE9x"}, {R"("a\qb")", "ab"},
      {R"("a\u1")", "a"},        {R"("a\u")", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(MemberFrom(c.literal).stringValue, c.text) << c.literal;
}

TEST(Json, RefusesNestingBeyondItsLimit) {
  const auto nested = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_EQ(Rewritten(nested(64)), nested(64));
  EXPECT_EQ(Rewritten(nested(65)), "null");
  EXPECT_EQ(Rewritten(nested(100'000)), "null");
}

TEST(Json, ReadsLongTexts) {
  constexpr size_t kCount = 100'000;
  std::string strings, numbers;
  for (size_t i = 0; i < kCount; ++i) {
    strings += R"("abc")";
    numbers += "1234,";
  }
  EXPECT_EQ(JsonValue::ParseText("[" + strings + "[]]").elements.size(), kCount + 1);
  EXPECT_EQ(JsonValue::ParseText("[" + numbers + "[]]").elements.size(), kCount + 1);
}

TEST(Json, IgnoresALocaleWithADecimalComma) {
  struct DecimalComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // This locale has no name, so it need not reach the C library, hence the separate setlocale. The
  // locale owns the facet and deletes it.
  std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
  // The C library has such a locale only where one is installed, as it always is on Windows.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "German");

  EXPECT_EQ(Rewritten("[1.5,0.5e999,1234567]"), "[1.500000,inf,1234567]");
  // The classic locale is a named one, so this resets the C locale as well.
  std::locale::global(std::locale::classic());
}

TEST(Json, WritesValuesWithoutEscaping) {
  JsonValue quote;
  quote.kind = JsonKind::String;
  quote.stringValue = "\"";
  const JsonValue object(JsonObject{{"5", JsonValue(300U)}, {"d", JsonValue(1.5)}, {"s", quote}});
  EXPECT_EQ(JsonValue::ObjectToString(object), R"({"5":300,"d":1.500000,"s":"""})");
  EXPECT_EQ(JsonValue::ObjectToString(quote), "");
}

// Assigning -1.0 updates the signed view but leaves the 5 behind, while copying the same value
// starts from a fresh 0.
TEST(Json, AssignmentLeavesTheOtherFieldsButACopyDoesNot) {
  JsonValue value(5U);
  value = JsonValue(-1.0);
  EXPECT_EQ(value.intValue, -1);
  EXPECT_EQ(value.unsignedValue, 5U);
  EXPECT_EQ(JsonValue(value).unsignedValue, 0U);
}

}  // namespace
