/*
 * Converts flutter::EncodableValue to and from a one-line text form used by scripts and the
 * transcript. FormatValue renders each variant alternative recursively, using QuoteBytes for
 * strings. ParseValue runs a recursive-descent Parser over the same notation, so formatted values
 * read back as the same types: plain integers are int32 when they fit, an L suffix forces int64,
 * numbers with a point or exponent are doubles, and the prefixes u8/i32/i64/f32/f64 mark typed
 * lists. The parser stops at the first error and reports it with its offset.
 */
#include "value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "text.h"

namespace standin {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[40];
  // Shortest form that reads back to the same double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::string text = buffer;
  // A result without a point, an exponent or 'n' gets ".0" so that the parser reads it back as a
  // double, not an integer. For example, 3.0 prints as "3" at precision 1 and becomes "3.0", while
  // 1e20 stays "1e+20".
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

template <typename T, typename F>
std::string FormatList(const char* prefix, const std::vector<T>& values, F format) {
  std::string out = prefix;
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += format(values[i]);
  }
  out += ']';
  return out;
}

// Holds a read position into the text. Each parse method starts at pos_ and leaves it just past
// what it consumed. error_ may be null.
class Parser {
 public:
  Parser(std::string_view text, std::string* error) : text_(text), error_(error) {}

  std::optional<EncodableValue> ParseAll() {
    auto value = ParseValue(0);
    if (!value) return std::nullopt;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("unexpected text after the value");
    return value;
  }

 private:
  static constexpr int kMaxDepth = 64;

  // Only the first failure is kept, since callers return as soon as an inner parse fails. The
  // nullopt_t return lets every optional-returning method write return Fail(...).
  std::nullopt_t Fail(const std::string& reason) {
    if (error_ && error_->empty()) *error_ = reason + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // substr clamps at the end of the text, so a token running past the end fails to match and pos_
  // is left unchanged.
  bool Consume(std::string_view token) {
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  std::optional<EncodableValue> ParseValue(int depth) {
    // Depth grows by one for each nested list or map level, so anything more than 64 levels deep
    // is refused instead of recursing further.
    if (depth > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("value expected");
    const char c = text_[pos_];
    if (c == '"') {
      auto s = ParseString();
      if (!s) return std::nullopt;
      return EncodableValue(std::move(*s));
    }
    if (c == '[') return ParseList(depth);
    if (c == '{') return ParseMap(depth);
    // Keywords and typed-list prefixes are tried before numbers. Anything else, including inf and
    // nan, goes to ParseNumber.
    if (Consume("null")) return EncodableValue();
    if (Consume("true")) return EncodableValue(true);
    if (Consume("false")) return EncodableValue(false);
    if (Consume("u8[")) return ParseTyped<uint8_t>();
    if (Consume("i32[")) return ParseTyped<int32_t>();
    if (Consume("i64[")) return ParseTyped<int64_t>();
    if (Consume("f32[")) return ParseTyped<float>();
    if (Consume("f64[")) return ParseTyped<double>();
    return ParseNumber();
  }

  std::optional<std::string> ParseString() {
    ++pos_;  // Opening quote.
    std::string out;
    // Every byte other than a backslash is copied as is, so the string may hold raw UTF-8 or any
    // other bytes.
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) break;
      c = text_[pos_++];
      switch (c) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'x': {
          // \x takes exactly two hex digits and yields one raw byte, matching the QuoteBytes
          // output; "\x0a" gives byte 10.
          if (pos_ + 2 > text_.size()) return Fail("bad \\x escape");
          const std::string hex(text_.substr(pos_, 2));
          char* end = nullptr;
          const long byte = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 2) return Fail("bad \\x escape");
          out += static_cast<char>(byte);
          pos_ += 2;
          break;
        }
        default:
          return Fail("unknown escape");
      }
    }
    // Reaching the end of the text, which also happens after a lone trailing backslash, means the
    // closing quote is missing.
    if (pos_ >= text_.size()) return Fail("unterminated string");
    ++pos_;  // Closing quote.
    return out;
  }

  // Reads a number token: digits, sign, point, exponent, inf/nan.
  std::string NumberToken() {
    const size_t start = pos_;
    while (pos_ < text_.size() && std::strchr("+-0123456789.eEinfa", text_[pos_]) != nullptr) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<EncodableValue> ParseNumber() {
    const std::string token = NumberToken();
    if (token.empty()) return Fail("value expected");
    // 'n' catches inf and nan, which have no point or exponent. "-inf" and "1.5" become doubles,
    // while "-7" takes the integer path.
    const bool is_double = token.find_first_of(".eEn") != std::string::npos;
    if (is_double) {
      char* end = nullptr;
      const double value = std::strtod(token.c_str(), &end);
      if (end != token.c_str() + token.size()) return Fail("bad number");
      return EncodableValue(value);
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    // ERANGE rejects values beyond the long long range.
    if (end != token.c_str() + token.size() || errno == ERANGE) return Fail("bad integer");
    // An L right after the digits forces int64 even for a small value, e.g. "5L".
    if (pos_ < text_.size() && text_[pos_] == 'L') {
      ++pos_;
      return EncodableValue(static_cast<int64_t>(value));
    }
    // Without the suffix an integer is int32 when it fits, as the codec
    // itself would send it.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
      return EncodableValue(static_cast<int32_t>(value));
    }
    // For example, 3000000000 exceeds int32 and becomes int64 even without a suffix.
    return EncodableValue(static_cast<int64_t>(value));
  }

  template <typename T>
  std::optional<EncodableValue> ParseTyped() {
    std::vector<T> values;
    SkipSpace();
    // A bracket right after the prefix gives an empty typed list, e.g. "u8[]" or "u8[ ]".
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return EncodableValue(std::move(values));
    }
    for (;;) {
      SkipSpace();
      const std::string token = NumberToken();
      // An L after an element is accepted and ignored; the element type comes only from the
      // prefix.
      if (pos_ < text_.size() && text_[pos_] == 'L') ++pos_;
      char* end = nullptr;
      if constexpr (std::is_floating_point_v<T>) {
        const double v = std::strtod(token.c_str(), &end);
        if (token.empty() || end != token.c_str() + token.size()) return Fail("bad list element");
        values.push_back(static_cast<T>(v));
      } else {
        errno = 0;
        const long long v = std::strtoll(token.c_str(), &end, 10);
        // Integer elements must fit the element type, so 256 in a u8 list fails. f32 elements are
        // parsed as double and then narrowed.
        if (token.empty() || end != token.c_str() + token.size() || errno == ERANGE ||
            v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max())) {
          return Fail("bad list element");
        }
        values.push_back(static_cast<T>(v));
      }
      SkipSpace();
      if (Consume("]")) return EncodableValue(std::move(values));
      if (!Consume(",")) return Fail("',' or ']' expected");
    }
  }

  std::optional<EncodableValue> ParseList(int depth) {
    ++pos_;
    EncodableList list;
    SkipSpace();
    if (Consume("]")) return EncodableValue(std::move(list));
    for (;;) {
      // Each element is parsed one level deeper, and that depth is what the kMaxDepth check
      // counts.
      auto item = ParseValue(depth + 1);
      if (!item) return std::nullopt;
      list.push_back(std::move(*item));
      SkipSpace();
      if (Consume("]")) return EncodableValue(std::move(list));
      if (!Consume(",")) return Fail("',' or ']' expected");
    }
  }

  std::optional<EncodableValue> ParseMap(int depth) {
    ++pos_;
    EncodableMap map;
    SkipSpace();
    if (Consume("}")) return EncodableValue(std::move(map));
    for (;;) {
      // Keys may be any value, not only strings.
      auto key = ParseValue(depth + 1);
      if (!key) return std::nullopt;
      SkipSpace();
      if (!Consume(":")) return Fail("':' expected");
      auto item = ParseValue(depth + 1);
      if (!item) return std::nullopt;
      // insert_or_assign lets a repeated key keep its last value, so {1: "a", 1: "b"} parses as
      // {1: "b"}.
      map.insert_or_assign(std::move(*key), std::move(*item));
      SkipSpace();
      if (Consume("}")) return EncodableValue(std::move(map));
      if (!Consume(",")) return Fail("',' or '}' expected");
    }
  }

  std::string_view text_;
  std::string* error_;
  size_t pos_ = 0;
};

}  // namespace

// Checks each variant alternative in turn. int64 gets an L suffix and doubles go through
// FormatDouble, so parsing the text gives back the same alternative. Any alternative not listed,
// such as a custom value, prints as <custom>, which the parser rejects as "value expected".
std::string FormatValue(const EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const auto* l = std::get_if<int64_t>(&value)) return std::to_string(*l) + "L";
  if (const auto* d = std::get_if<double>(&value)) return FormatDouble(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return QuoteBytes(*s);
  if (const auto* v = std::get_if<std::vector<uint8_t>>(&value)) {
    return FormatList("u8", *v, [](uint8_t x) { return std::to_string(x); });
  }
  if (const auto* v = std::get_if<std::vector<int32_t>>(&value)) {
    return FormatList("i32", *v, [](int32_t x) { return std::to_string(x); });
  }
  if (const auto* v = std::get_if<std::vector<int64_t>>(&value)) {
    return FormatList("i64", *v, [](int64_t x) { return std::to_string(x); });
  }
  if (const auto* v = std::get_if<std::vector<float>>(&value)) {
    // Float elements arrive widened to double, so they may print with more digits than the float
    // literal they came from.
    return FormatList("f32", *v, [](float x) { return FormatDouble(x); });
  }
  if (const auto* v = std::get_if<std::vector<double>>(&value)) {
    return FormatList("f64", *v, [](double x) { return FormatDouble(x); });
  }
  if (const auto* list = std::get_if<EncodableList>(&value)) {
    return FormatList("", *list, [](const EncodableValue& x) { return FormatValue(x); });
  }
  if (const auto* map = std::get_if<EncodableMap>(&value)) {
    std::string out = "{";
    bool first = true;
    // Entries come out in the map's own key order, not in the order they were written.
    for (const auto& [key, item] : *map) {
      if (!first) out += ", ";
      first = false;
      out += FormatValue(key) + ": " + FormatValue(item);
    }
    return out + "}";
  }
  return "<custom>";
}

// Each call uses a fresh Parser. When error is given, it receives the first failure's reason and
// offset. Text after a complete value is also an error.
std::optional<EncodableValue> ParseValue(std::string_view text, std::string* error) {
  return Parser(text, error).ParseAll();
}

}  // namespace standin
