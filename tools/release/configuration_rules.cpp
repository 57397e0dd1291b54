/*
 * Checks release configuration text against a rule table that is compiled in as
 * kReleaseConfigurationRules. ReadRuleTable turns each "field" line into a FieldRule, checking its
 * kind, argument, presence and dependency against the fields declared above it, and collects
 * keyword lines; ReleaseConfigurationRules parses the table once and keeps it.
 * CheckConfigurationText makes three passes over the text. The first checks the bytes of every
 * line, the second parses key = value lines into a map, and the third walks the rules in table
 * order, applying FieldChecker's value rules and the presence, configuration and dependency rules.
 * The first failure clears the values and becomes the only error.
 */
#include "configuration_rules.h"

#include <zolmen/lower_hex.h>

#include <algorithm>
#include <cstdint>

namespace zolmen::release {
namespace {

// Generated from cmake/release_configuration_rules.txt when this is built.
#include "release_configuration_rules.inc"

// Checked before the byte pass, so a file that starts with this mark gets its own message instead
// of the generic byte error its bytes would also trigger.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsKeyCharacter(char c) { return IsLower(c) || IsDigit(c) || c == '_'; }
// Space through '~'. Bytes 0x80 and above fail whether char is signed (negative, below 0x20) or
// unsigned (above 0x7E).
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7E; }
// The bytes a configuration file may hold inside a line.
bool IsGoodByte(char c) { return c == '\t' || IsPrintable(c); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

template <typename Predicate>
bool AllOf(std::string_view text, Predicate predicate) {
  return std::all_of(text.begin(), text.end(), predicate);
}

// Only lower-case letters, digits and '_' are allowed, so "Port" or "my-key" is not a key.
bool IsKey(std::string_view text) { return !text.empty() && AllOf(text, IsKeyCharacter); }

// Empty parts are kept: "a||b" split on '|' gives "a", "", "b", and empty text gives one empty
// part. For bounds, "5-" therefore yields an empty second part that ReadDecimal refuses.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Runs of spaces and tabs count as one separator, so no word is ever empty.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    line = Trim(line);
    if (line.empty()) return words;
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (IsLower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Digits only, no leading zero (a lone 0 aside), at most `limit` digits.
bool ReadDecimal(std::string_view text, std::size_t limit, std::uint64_t* value) {
  // The cap of 19 digits keeps the loop below within std::uint64_t, since any 19-digit number is
  // under 2^64. A lone "0" reads, but "01" does not.
  if (text.empty() || text.size() > limit || text.size() > 19 || !AllOf(text, IsDigit)) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  std::uint64_t number = 0;
  for (const char c : text) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  *value = number;
  return true;
}

struct KindName {
  std::string_view word;
  FieldKind kind;
};
constexpr KindName kKindNames[] = {
    {"choice", FieldKind::choice}, {"literal", FieldKind::literal}, {"decimal", FieldKind::decimal},
    {"hex", FieldKind::hex},       {"same_as", FieldKind::same_as}, {"name", FieldKind::name},
    {"host", FieldKind::host},     {"text", FieldKind::text},       {"family_name", FieldKind::family_name},
    {"flag", FieldKind::flag},
};

// A size argument of the table; 0 when it does not read.
std::size_t SizeArgument(std::string_view text) {
  // A written "0" also yields 0, so ArgumentReads treats a size of zero as unreadable.
  std::uint64_t value = 0;
  return ReadDecimal(text, 9, &value) ? static_cast<std::size_t>(value) : 0;
}

struct Bounds {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::string high_text;
};

// For "1-65535", low is 1, high is 65535 and high_text is "65535"; the comma expression stores
// high_text and then requires low <= high, so "5-3" fails. Because '-' is the separator, negative
// bounds cannot be written.
bool ReadBounds(std::string_view argument, Bounds* bounds) {
  const std::vector<std::string> parts = Split(argument, '-');
  return parts.size() == 2 && ReadDecimal(parts[0], 19, &bounds->low) && ReadDecimal(parts[1], 19, &bounds->high) &&
         (bounds->high_text = parts[1], bounds->low <= bounds->high);
}

// During ReadRuleTable only rules already pushed are searched, so any field a rule names must be
// declared above it.
const FieldRule* FindField(const RuleTable& rules, std::string_view name) {
  for (const FieldRule& rule : rules.fields) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// Choice and literal arguments are taken as written. same_as and "given:" must name an earlier
// field. hex, name, host, text and family_name need a positive size.
bool ArgumentReads(const RuleTable& rules, const FieldRule& rule) {
  switch (rule.kind) {
    case FieldKind::choice:
    case FieldKind::literal:
      return true;
    case FieldKind::decimal: {
      Bounds bounds;
      return ReadBounds(rule.argument, &bounds);
    }
    case FieldKind::same_as:
      return FindField(rules, rule.argument) != nullptr;
    case FieldKind::flag:
      return rule.argument == "free" || rule.argument == "false" ||
             (rule.argument.rfind("given:", 0) == 0 && FindField(rules, rule.argument.substr(6)) != nullptr);
    default:
      return SizeArgument(rule.argument) != 0;
  }
}

// Accepted forms are required, optional, when:FIELD with FIELD declared above, and group:NAME with
// a non-empty NAME.
bool PresenceReads(const RuleTable& rules, const FieldRule& rule) {
  if (rule.presence == "required" || rule.presence == "optional") return true;
  if (rule.presence.rfind("when:", 0) == 0) return FindField(rules, rule.presence.substr(5)) != nullptr;
  return rule.presence.rfind("group:", 0) == 0 && rule.presence.size() > 6;
}

// --- Checking a configuration ------------------------------------------------

std::string FieldError(std::string_view field, std::string_view why) {
  return "field \"" + std::string(field) + "\" " + std::string(why);
}

std::string LineError(std::size_t number, std::string_view why) {
  return "line " + std::to_string(number) + " " + std::string(why);
}

struct Line {
  std::size_t number;
  std::string_view text;  // without its LF and the CR right before it
};

// Lines are numbered from 1. A trailing LF yields a final empty line, and a CR anywhere but before
// an LF stays in the text, where the byte check refuses it.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  if (text.empty()) return lines;
  std::size_t number = 0;
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({++number, line});
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// The key of "key =" at the start of text (blanks allowed around it), or
// empty.
std::string_view LeadingKey(std::string_view text) {
  // The key is the trimmed text before the first '='. It comes back empty when there is no '=' or
  // the key fails IsKey, so callers treat empty as "no key".
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view key = Trim(text.substr(0, equals));
  return IsKey(key) ? key : std::string_view();
}

// Holds references to the rule table and the parsed map and must not outlive either.
class FieldChecker {
 public:
  FieldChecker(const RuleTable& rules, const std::map<std::string, std::string, std::less<>>& values)
      : rules_(rules), values_(values) {}

  bool Given(std::string_view field) const { return values_.find(field) != values_.end(); }
  const std::string& Value(std::string_view field) const {
    // A static empty string stands for an absent field, so a same_as against an absent field
    // compares with "".
    static const std::string kNone;
    const auto found = values_.find(field);
    return found == values_.end() ? kNone : found->second;
  }

  // The rule of the field's kind; empty when it holds.
  std::string CheckValue(const FieldRule& rule) const {
    const std::string& value = Value(rule.name);
    const std::string why = KindRule(rule, value);
    if (!why.empty()) return FieldError(rule.name, why);
    // Only the free-form kinds get the keyword check; the other kinds already restrict their
    // values to fixed shapes.
    const bool words = rule.kind == FieldKind::name || rule.kind == FieldKind::host || rule.kind == FieldKind::text ||
                       rule.kind == FieldKind::family_name;
    if (words && IsKeyword(rules_, value)) return FieldError(rule.name, "reads as a CMake keyword");
    return {};
  }

 private:
  std::string KindRule(const FieldRule& rule, const std::string& value) const {
    const std::string& argument = rule.argument;
    switch (rule.kind) {
      case FieldKind::choice: {
        const std::vector<std::string> words = Split(argument, '|');
        // A choice argument such as "x|y" accepts exactly "x" or "y", case-sensitively.
        if (std::find(words.begin(), words.end(), value) == words.end()) return "must be one of " + argument;
        return {};
      }
      case FieldKind::literal:
        return value == argument ? std::string() : "must be " + argument;
      case FieldKind::decimal: {
        Bounds bounds;
        std::uint64_t number = 0;
        // With "1-65535", high_text has five digits, so "123456" is refused on length before any
        // comparison, "0" is below low and "443" passes.
        if (!ReadBounds(argument, &bounds) || !ReadDecimal(value, bounds.high_text.size(), &number) ||
            number < bounds.low || number > bounds.high) {
          return "must be a decimal number from " + std::to_string(bounds.low) + " to " + std::to_string(bounds.high) +
                 " without leading zeros";
        }
        return {};
      }
      case FieldKind::hex: {
        const std::size_t size = SizeArgument(argument);
        if (value.size() != size || !AllOf(value, IsLowerHexDigit)) {
          return "must be exactly " + argument + " characters 0-9 a-f";
        }
        return {};
      }
      case FieldKind::same_as:
        return value == Value(argument) ? std::string() : "must equal " + argument;
      case FieldKind::name: {
        const auto allowed = [](char c) {
          return IsLower(c) || IsUpper(c) || IsDigit(c) || std::string_view("!+._-").find(c) != std::string_view::npos;
        };
        if (value.empty() || value.size() > SizeArgument(argument) || !AllOf(value, allowed)) {
          return "must be 1 to " + argument + " characters, each a letter, a digit or one of ! + - . _";
        }
        return {};
      }
      case FieldKind::host:
        return HostRule(value, SizeArgument(argument));
      case FieldKind::text:
        if (value.empty() || value.size() > SizeArgument(argument) || !AllOf(value, IsPrintable) ||
            value.front() == ' ' || value.back() == ' ') {
          return "must be 1 to " + argument + " printable ASCII characters with no blank at either end";
        }
        return {};
      case FieldKind::family_name: {
        constexpr std::size_t kPublisherIdSize = 13;
        const auto allowed = [](char c) {
          return IsLower(c) || IsUpper(c) || IsDigit(c) || c == '.' || c == '-' || c == '_';
        };
        const auto id_character = [](char c) { return IsLower(c) || IsDigit(c); };
        if (value.size() < kPublisherIdSize || value.size() > SizeArgument(argument) || !AllOf(value, allowed) ||
            !AllOf(std::string_view(value).substr(value.size() - kPublisherIdSize), id_character)) {
          return "must be 13 to " + argument + " characters A-Z a-z 0-9 . - _ whose last 13 are a-z 0-9";
        }
        return {};
      }
      case FieldKind::flag:
        if (value != "true" && value != "false") return "must be true or false";
        if (argument == "false" && value != "false") return "must be false: no composition holds that component";
        // "given:X" ties the flag to X: it must be "true" if and only if X appears in the text.
        if (argument.rfind("given:", 0) == 0) {
          const std::string other = argument.substr(6);
          if ((value == "true") != Given(other)) return "must be true exactly when " + other + " is given";
        }
        return {};
    }
    // Reached only for a kind that no case above handles.
    return "has no rule";
  }

  std::string HostRule(const std::string& value, std::size_t limit) const {
    const std::string why = "must be a lower-case DNS name of at most " + std::to_string(limit) +
                            " characters: labels of 1 to 63 characters a-z 0-9 - with no - at either end, joined "
                            "by dots; at least one dot, except localhost in a test configuration";
    // The length is checked first. Split keeps empty labels, so "a..b", ".a" and "a." fail, while
    // "api.example.org" passes with three labels. A name with no dot passes only as "localhost"
    // when the configuration field is "test".
    if (value.size() > limit) return why;
    for (const std::string& label : Split(value, '.')) {
      const auto allowed = [](char c) { return IsLower(c) || IsDigit(c) || c == '-'; };
      if (label.empty() || label.size() > 63 || !AllOf(label, allowed) || label.front() == '-' || label.back() == '-') {
        return why;
      }
    }
    if (value.find('.') == std::string::npos && !(Value("configuration") == "test" && value == "localhost")) {
      return why;
    }
    return {};
  }

  const RuleTable& rules_;
  const std::map<std::string, std::string, std::less<>>& values_;
};

}  // namespace

RuleTable ReadRuleTable(std::string_view text) {
  RuleTable rules;
  // A field line has seven words: field, NAME, KIND, ARGUMENT, PRESENCE, NEEDS, and configurations
  // joined by '|'. On any error the fields are cleared and the error is set, while keywords
  // gathered so far stay.
  for (const Line& line : SplitLines(text)) {
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // trimmed is non-empty here, so words holds at least one element and words[0] is valid.
    const std::vector<std::string_view> words = Words(trimmed);
    const auto broken = [&](std::string_view why) {
      rules.error = "rule table line " + std::to_string(line.number) + ": " + std::string(why);
      rules.fields.clear();
      return rules;
    };
    if ((words[0] == "keyword" || words[0] == "keyword_suffix") && words.size() == 2) {
      (words[0] == "keyword" ? rules.keywords : rules.keyword_suffixes).push_back(Upper(words[1]));
      continue;
    }
    if (words[0] != "field" || words.size() != 7) return broken("is not a field or keyword line");
    FieldRule rule;
    rule.name = std::string(words[1]);
    if (!IsKey(rule.name) || FindField(rules, rule.name) != nullptr) return broken("names no new field");
    // Checks call Value("configuration") for host names and for each rule's configuration list, so
    // that field must come first.
    if (rules.fields.empty() && rule.name != "configuration") return broken("the first field must be configuration");
    const auto kind = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                   [&](const KindName& k) { return k.word == words[2]; });
    if (kind == std::end(kKindNames)) return broken("names an unknown kind");
    rule.kind = kind->kind;
    rule.argument = std::string(words[3]);
    rule.presence = std::string(words[4]);
    rule.needs = std::string(words[5]);
    rule.configurations = Split(words[6], '|');
    if (!ArgumentReads(rules, rule)) return broken("has an argument that does not read");
    if (!PresenceReads(rules, rule)) return broken("has a presence that does not read");
    // "-" means the field depends on no other field.
    if (rule.needs != "-" && FindField(rules, rule.needs) == nullptr) return broken("needs no field above it");
    rules.fields.push_back(std::move(rule));
  }
  // A table made only of comments or keyword lines also counts as broken.
  if (rules.fields.empty()) rules.error = "the rule table names no field";
  return rules;
}

const RuleTable& ReleaseConfigurationRules() {
  // Parsed on the first call only; a function-local static is initialised once, even with
  // concurrent callers.
  static const RuleTable rules = ReadRuleTable(kReleaseConfigurationRules);
  return rules;
}

bool IsKeyword(const RuleTable& rules, std::string_view value) {
  const std::string upper = Upper(value);
  if (std::find(rules.keywords.begin(), rules.keywords.end(), upper) != rules.keywords.end()) return true;
  return std::any_of(rules.keyword_suffixes.begin(), rules.keyword_suffixes.end(), [&](const std::string& suffix) {
    // A value matches when its upper-cased form equals a keyword or ends with a keyword suffix, in
    // any case.
    return upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

CheckedFields CheckConfigurationText(const RuleTable& rules, std::string_view text,
                                     const std::vector<std::string_view>& left_out) {
  CheckedFields checked;
  const auto refuse = [&checked](std::string error) {
    checked.values.clear();
    checked.error = std::move(error);
    return checked;
  };
  // An unusable table refuses every text with its own error.
  if (!rules.error.empty()) return refuse(rules.error);
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    return refuse(LineError(1, "starts with a byte-order mark"));

  // The bytes of every line before any line is read.
  const std::vector<Line> lines = SplitLines(text);
  // Bytes are checked on all lines before any parsing, so a bad byte is reported ahead of a syntax
  // error. The field is named when the text before the bad byte starts with "key =".
  for (const Line& line : lines) {
    const auto bad = std::find_if_not(line.text.begin(), line.text.end(), IsGoodByte);
    if (bad == line.text.end()) continue;
    const std::string_view key = LeadingKey(line.text.substr(0, static_cast<std::size_t>(bad - line.text.begin())));
    if (!key.empty()) return refuse(FieldError(key, "holds a byte outside printable ASCII"));
    return refuse(LineError(line.number, "holds a byte outside printable ASCII"));
  }

  for (const Line& line : lines) {
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::string_view key = LeadingKey(trimmed);
    if (key.empty() || trimmed.substr(0, key.size()) != key)
      return refuse(LineError(line.number, "is not key = value"));
    if (FindField(rules, key) == nullptr) return refuse(FieldError(key, "is not a field of a release configuration"));
    // The value is everything after the first '=', trimmed, so it may itself contain '=' or '#'.
    const std::string_view value = Trim(trimmed.substr(trimmed.find('=') + 1));
    // emplace keeps the first entry and reports false for a repeated key.
    if (!checked.values.emplace(std::string(key), std::string(value)).second) {
      return refuse(FieldError(key, "is given twice"));
    }
  }

  const FieldChecker checker(rules, checked.values);
  // Rules are walked in table order, so the reported error follows the table, not the text.
  for (const FieldRule& rule : rules.fields) {
    const bool given = checker.Given(rule.name);
    // The left_out fields must be absent from the text and are not checked further.
    if (std::find(left_out.begin(), left_out.end(), rule.name) != left_out.end()) {
      if (given) return refuse(FieldError(rule.name, "is written by the release tool"));
      continue;
    }
    std::string needs = rule.needs;
    if (rule.presence == "required" && !given) return refuse(FieldError(rule.name, "is missing"));
    if (rule.presence.rfind("when:", 0) == 0) {
      // "when:F" also makes F the dependency. If F is given, this field is required; if this field
      // is given without F, the check below reports "needs F".
      needs = rule.presence.substr(5);
      if (checker.Given(needs) && !given) return refuse(FieldError(rule.name, "is missing: " + needs + " is given"));
    }
    // A group is refused through one of its absent members whenever another field with the same
    // presence string is given.
    if (rule.presence.rfind("group:", 0) == 0 && !given) {
      for (const FieldRule& other : rules.fields) {
        if (other.presence == rule.presence && checker.Given(other.name)) {
          return refuse(FieldError(
              rule.name, "is missing: the fields of group " + rule.presence.substr(6) + " are given all or none"));
        }
      }
    }
    if (!given) continue;
    std::string error = checker.CheckValue(rule);
    if (!error.empty()) return refuse(std::move(error));
    const std::string& configuration = checker.Value("configuration");
    if (std::find(rule.configurations.begin(), rule.configurations.end(), configuration) == rule.configurations.end()) {
      return refuse(FieldError(rule.name, "is not allowed in a " + configuration + " configuration"));
    }
    if (needs != "-" && !checker.Given(needs)) return refuse(FieldError(rule.name, "needs " + needs));
  }
  return checked;
}

}  // namespace zolmen::release
