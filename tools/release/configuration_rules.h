#pragma once
// The rule table of a release configuration and the checks it drives. The
// table is cmake/release_configuration_rules.txt, the same file the
// configure step reads; each kind it names is implemented here once, as in
// cmake/ReleaseConfiguration.cmake, and both give the same verdict and name
// the same field or line. Plain text rules, free of Windows headers, so the
// fuzz target runs them natively.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zolmen::release {

enum class FieldKind { choice, literal, decimal, hex, same_as, name, host, text, family_name, flag };

struct FieldRule {
  std::string name;
  FieldKind kind = FieldKind::literal;
  std::string argument;
  std::string presence;  // "required", "optional", "when:FIELD" or "group:NAME"
  std::string needs;     // "-" or a field above this one
  std::vector<std::string> configurations;
};

struct RuleTable {
  std::vector<FieldRule> fields;              // in checking order; "configuration" first
  std::vector<std::string> keywords;          // upper case
  std::vector<std::string> keyword_suffixes;  // upper case
  std::string error;                          // empty when the table reads
};

// Reads a table in the form release_configuration_rules.txt describes.
[[nodiscard]] RuleTable ReadRuleTable(std::string_view text);

// The table this program was built with, read once.
[[nodiscard]] const RuleTable& ReleaseConfigurationRules();

struct CheckedFields {
  std::map<std::string, std::string, std::less<>> values;  // the given fields
  std::string error;  // empty when every rule holds; 'field "x" ...' or 'line N ...' otherwise
};

// Checks configuration text against the table: first its bytes, then its
// lines, then every field in table order. The fields in `left_out` must not
// be given and are otherwise exempt from every rule (a configuration that
// awaits the release tool's computed pins).
[[nodiscard]] CheckedFields CheckConfigurationText(const RuleTable& rules, std::string_view text,
                                                   const std::vector<std::string_view>& left_out = {});

// True when the value reads, in any letter case, as one of the table's
// keywords or ends with one of its suffixes.
[[nodiscard]] bool IsKeyword(const RuleTable& rules, std::string_view value);

}  // namespace zolmen::release
