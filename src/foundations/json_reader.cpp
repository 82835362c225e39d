/*
 * Reads a lenient dialect of JSON into JsonValue trees, working on views of the caller's text.
 * Parse trims the text and hands it to ParseContainer; ParseObject and ParseArray then call
 * ParseValue for what they hold, and ParseNested leads from there back to them. Functions that
 * take the view by reference cut what they have read off its front, so the caller goes on where
 * they stopped. One Reading accompanies the whole recursion with the stack of open brackets and
 * the depth. Malformed input gives null, and an error flag tells the enclosing container to give
 * up too.
 */
#include <algorithm>
#include <charconv>
#include <limits>
#include <locale>
#include <sstream>

#include "foundations/arithmetic.h"
#include "foundations/json_value.h"

namespace {

constexpr size_t kNotFound = std::string_view::npos;
constexpr int kHexadecimal = 16;

bool IsSpace(char letter) { return letter == ' ' || (letter >= '\t' && letter <= '\r'); }
bool IsOpening(char letter) { return letter == '{' || letter == '['; }
bool IsClosing(char letter) { return letter == '}' || letter == ']'; }

JsonBracket KindOf(char bracket) {
  return bracket == '{' || bracket == '}' ? JsonBracket::Object : JsonBracket::Array;
}

/// Closes the innermost container, if it is of the bracket's kind.
bool Close(JsonNestingStack& stack, char bracket) {
  if (stack.empty() || stack.back() != KindOf(bracket)) return false;
  stack.pop_back();
  return true;
}

// Needs at least two characters, or the size wraps round. An opening and a closing bracket differ,
// so a text that has both is long enough.
std::string_view Inside(std::string_view container) {
  return container.substr(1, container.size() - 2);
}

/// Whether the text is `word`, a run of lower-case letters, in any case.
bool IsWord(std::string_view text, std::string_view word) {
  // Setting this bit turns 'T' (0x54) into 't' (0x74). Only letters land on lower-case letters
  // this way, so nothing else can match.
  constexpr char kLowerCaseBit = 0x20;
  return std::ranges::equal(text, word, {}, [](char letter) { return letter | kLowerCaseBit; });
}

/// Takes a sign off the front. True when it was a minus.
bool TakeSign(std::string_view& text) {
  const bool isNegative = text.starts_with('-');
  if (isNegative || text.starts_with('+')) text.remove_prefix(1);
  return isNegative;
}

/// Takes "0x" off the front, if a hexadecimal number can follow it.
bool TakeHexPrefix(std::string_view& text) {
  constexpr std::string_view kPrefix = "0x";
  constexpr std::string_view kFirstDigits = "0123456789abcdefABCDEF.";
  const bool isHex = (text.starts_with(kPrefix) || text.starts_with("0X")) &&
                     text.find_first_of(kFirstDigits, kPrefix.size()) == kPrefix.size();
  if (isHex) text.remove_prefix(kPrefix.size());
  return isHex;
}

/// Whether a number that no double can hold is too large, as opposed to too close to zero.
bool IsHuge(const std::string& number, bool isHex) {
  // The sign is already off, so a minus can only belong to the exponent.
  if (isHex) return number.find('-') == std::string::npos;
  // Extraction stores the largest double on overflow and a value near zero on underflow, which a
  // comparison with 1 tells apart.
  std::istringstream stream(number);
  stream.imbue(std::locale::classic());
  double nearest = 0;
  stream >> nearest;
  return nearest > 1;
}

/// atof, without its locale.
double LeadingReal(std::string_view text) {
  const bool isNegative = TakeSign(text);
  // from_chars accepts a minus of its own, so "--5" has to be stopped here to read as 0.
  if (text.starts_with('-')) return 0;
  const bool isHex = TakeHexPrefix(text);

  double number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number,
                      isHex ? std::chars_format::hex : std::chars_format::general);
  if (error == std::errc::invalid_argument && !isHex) return 0;
  // from_chars leaves `number` alone when the result is out of range, so one too close to zero
  // stays 0 and only a huge one needs a value.
  if (error == std::errc::result_out_of_range && IsHuge({text.data(), end}, isHex)) {
    number = std::numeric_limits<double>::infinity();
  }
  return isNegative ? -number : number;
}

/// atoi, saturating.
int32_t LeadingInteger(std::string_view text) {
  // The cut at the first character that is neither sign nor digit leaves out exponents and
  // hexadecimal digits: "1E5" gives 1 and "0x1F" gives 0.
  return lumo::SaturateCast<int32_t>(
      LeadingReal(text.substr(0, text.find_first_not_of("+-0123456789"))));
}

/// The character that a \u escape stands for: only the last two of its four digits count.
char LowByte(std::string_view digits) {
  digits.remove_prefix(std::min<size_t>(digits.size(), 2));
  while (!digits.empty() && IsSpace(digits.front())) digits.remove_prefix(1);
  const bool isNegative = TakeSign(digits);
  // Stays 0 if no hexadecimal digit is left. "0041" leaves "41", which is 'A'.
  unsigned code = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), code, kHexadecimal);
  return static_cast<char>(isNegative ? 0 - code : code);
}

}  // namespace

/// What one reading of a text carries along.
struct JsonValue::Reading {
  JsonNestingStack& stack;
  // Counts the container being read, so the outermost is 1.
  size_t depth = 1;
  // Separate from the error flags, because ParseNested turns a failure inside a container into a
  // plain null. This one must reach Parse and void the whole result.
  bool isTooDeep = false;
};

JsonValue JsonValue::ParseText(std::string_view text) {
  JsonNestingStack stack;
  return Parse(text, stack);
}

// The stack is not cleared here, and after a failure it may still hold containers that were open.
JsonValue JsonValue::Parse(std::string_view text, JsonNestingStack& stack) {
  Reading reading{stack};
  JsonValue value = ParseContainer(Trim(text), reading);
  if (reading.isTooDeep) return {};
  return value;
}

JsonValue JsonValue::ParseContainer(std::string_view text, Reading& reading) {
  const bool isObject = text.starts_with('{') && text.ends_with('}');
  const bool isArray = text.starts_with('[') && text.ends_with(']');
  if (!isObject && !isArray) return {};

  reading.stack.push_back(KindOf(text.front()));
  JsonValue value = isObject ? ParseObject(text, reading) : ParseArray(text, reading);
  // ParseScalar may have closed this container already, as in {"a":1}}, so the answer of Close
  // does not matter.
  if (value.kind != JsonKind::Null) Close(reading.stack, text.back());
  return value;
}

JsonValue JsonValue::ParseObject(std::string_view text, Reading& reading) {
  JsonValue object;
  object.kind = JsonKind::Object;
  for (std::string_view rest = Inside(text); !rest.empty();) {
    // Whatever precedes the next quotation mark is skipped, including the comma that the last
    // value left. If no mark follows, as in {"a":1,}, the object is null.
    const size_t keyOpen = FindStringEnd(rest, 0);
    if (keyOpen == kNotFound) return {};
    const size_t keyClose = FindStringEnd(rest, keyOpen + 1);
    // An unclosed key needs no check of its own: a search from kNotFound finds no colon either.
    const size_t colon = rest.find(':', keyClose);
    if (colon == kNotFound || keyClose == keyOpen + 1) return {};

    const std::string key(rest.substr(keyOpen + 1, keyClose - keyOpen - 1));
    rest.remove_prefix(colon + 1);
    bool error = false;
    // The last of several equal keys wins. Keys keep their escapes as written, and null members
    // stay, unlike null elements in ParseArray.
    object.members[key] = ParseValue(rest, error, reading);
    if (error) return {};
  }
  return object;
}

JsonValue JsonValue::ParseArray(std::string_view text, Reading& reading) {
  JsonValue array;
  array.kind = JsonKind::Array;
  bool error = false;
  const auto takeElement = [&](std::string_view& from) {
    JsonValue element = ParseValue(from, error, reading);
    // Nulls are dropped, so [1,null,2] has two elements. This also absorbs the empty token before
    // the comma that follows a nested container.
    if (element.kind != JsonKind::Null) array.elements.push_back(std::move(element));
  };

  for (std::string_view rest = Inside(text); !rest.empty();) {
    // Quotes do not count here: a comma splits a string.
    const size_t stop = rest.find_first_of("{[,]");
    if (stop != kNotFound && IsOpening(rest[stop])) {
      // Any number of strings may precede the bracket, and one search serves them all.
      const char* opening = &rest[stop];
      while (!error && rest.data() <= opening) takeElement(rest);
    } else {
      // In ["a,b"] this token is "a without its closing mark, so the array is null.
      std::string_view token = rest.substr(0, stop);
      rest.remove_prefix(stop == kNotFound ? rest.size() : stop + 1);
      takeElement(token);
    }
    if (error) return {};
  }
  return array;
}

/// Takes one value off the front of `text`, as do the three that it chooses from.
JsonValue JsonValue::ParseValue(std::string_view& text, bool& error, Reading& reading) {
  // Trimming the back as well removes blanks after the last value, which would otherwise keep the
  // caller's loop going. If nothing is left, as in {"a":}, the value is null without an error.
  text = Trim(text);
  if (text.empty()) return {};
  if (IsOpening(text.front())) return ParseNested(text, error, reading);
  if (text.front() == '"') return ParseString(text, error);
  return ParseScalar(text, error, reading.stack);
}

/// A container whose brackets match but whose content is malformed is null, and no error.
JsonValue JsonValue::ParseNested(std::string_view& text, bool& error, Reading& reading) {
  reading.stack.push_back(KindOf(text.front()));
  // On success this also takes the bracket pushed above off the stack; ParseContainer pushes an
  // object's bracket again.
  const size_t end = FindMatchingBracket(text, reading.stack);
  // At depth 64 a further container would be level 65. The flag is never reset during a reading.
  reading.isTooDeep |= reading.depth == kMaxDepth;
  error = end == kNotFound || reading.isTooDeep;
  if (error) return {};

  const std::string_view container = text.substr(0, end + 1);
  // Moving on before the content is read lets the caller continue behind a container that turns
  // out to be malformed.
  text.remove_prefix(end + 1);
  ++reading.depth;
  JsonValue value = container.front() == '[' ? ParseArray(container, reading)
                                             : ParseContainer(container, reading);
  --reading.depth;
  return value;
}

JsonValue JsonValue::ParseString(std::string_view& text, bool& error) {
  const size_t end = FindStringEnd(text, 1);
  error = end == kNotFound;
  if (error) return {};

  JsonValue value;
  value.kind = JsonKind::String;
  value.stringValue = UnescapeString(text.substr(1, end - 1));
  text.remove_prefix(end + 1);
  return value;
}

// Collects everything up to the next comma, which stays for the caller. Blanks are dropped even
// inside, so "1 2" reads as 12.
JsonValue JsonValue::ParseScalar(std::string_view& text, bool& error, JsonNestingStack& stack) {
  std::string token;
  for (; !text.empty() && text.front() != ','; text.remove_prefix(1)) {
    const char letter = text.front();
    // A closing bracket must match the innermost open container, and closes it. It still joins the
    // token, but "1}" reads as 1.
    error = IsClosing(letter) && !Close(stack, letter);
    if (error) return {};
    if (!IsSpace(letter)) token += letter;
  }
  return FromToken(token);
}

JsonValue JsonValue::FromToken(std::string_view token) {
  if (IsWord(token, "true")) return JsonValue(true);
  if (IsWord(token, "false")) return JsonValue(false);
  if (IsWord(token, "null")) return {};

  const double number = LeadingReal(token);
  const bool isWhole = token.find_first_of(".e") == kNotFound;
  JsonValue value;
  // The first kind that fits is taken: 2147483647 is Int, 2147483648 is Unsigned and 4294967296 is
  // Int64. An empty token counts as 0, hence Int.
  if (isWhole && number >= INT32_MIN && number <= INT32_MAX) {
    value.SetInteger(JsonKind::Int, LeadingInteger(token));
  } else if (isWhole && number >= 0 && number <= UINT32_MAX) {
    value.SetInteger(JsonKind::Unsigned, static_cast<int64_t>(number));
  } else if (isWhole && number >= -0x1p63 && number < 0x1p63) {
    // The bounds keep this cast defined: 2^63, which int64_t cannot hold, becomes Double, and so
    // does NaN, which fails every comparison.
    value.SetInteger(JsonKind::Int64, static_cast<int64_t>(number));
  } else {
    value.SetReal(JsonKind::Double, number);
  }
  return value;
}

std::string JsonValue::UnescapeString(std::string_view body) {
  // The two strings pair up by position, so a change to one needs the same change in the other.
  constexpr std::string_view kEscapes = "\"/\\bfnrt";
  constexpr std::string_view kMeanings = "\"/\\\b\f\n\r\t";
  constexpr size_t kUnicodeDigits = 4;

  std::string text;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      text += body[i];
    } else if (body[++i] == 'u') {
      text += LowByte(body.substr(i + 1, kUnicodeDigits));
      // May pass the end of a body with too few digits, which just ends the loop.
      i += kUnicodeDigits;
    } else if (const size_t known = kEscapes.find(body[i]); known != kNotFound) {
      // Any other escape adds nothing: its backslash and its letter both vanish.
      text += kMeanings[known];
    }
  }
  // Trimming follows unescaping, so an escaped newline at either end goes too.
  return std::string(Trim(text));
}

/// `text` begins with the bracket that is on top of the stack.
size_t JsonValue::FindMatchingBracket(std::string_view text, JsonNestingStack& stack) {
  const size_t depth = stack.size();
  bool inString = false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '"' && text[i - 1] != '\\') inString = !inString;
    if (inString) continue;
    if (IsOpening(text[i])) stack.push_back(KindOf(text[i]));
    if (IsClosing(text[i]) && !Close(stack, text[i])) return kNotFound;
    // The stack gets shorter than at the start only when the first bracket itself is closed. For
    // [{}] on an otherwise empty stack, the size goes 1, 2, 1, 0 and the answer is 3.
    if (stack.size() < depth) return i;
  }
  return kNotFound;
}

/// The first quotation mark from `from` on that is not escaped.
size_t JsonValue::FindStringEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '"') return i;
    if (text[i] == '\\') ++i;
  }
  return kNotFound;
}

std::string_view JsonValue::Trim(std::string_view text) {
  // NUL counts as blank, so a text passed with its terminator still ends with its bracket.
  const auto isBlank = [](char letter) { return letter == '\0' || IsSpace(letter); };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}
