// The release configuration reader of the release tool, judged against an
// independent statement of the rules (below; it reads nothing of the rule
// table). The first input byte chooses the mode:
//  - raw: the rest is the file. What is accepted holds only allowed bytes,
//    no byte-order mark, satisfies every rule, and reads back the same after
//    it is written out again.
//  - built: a configuration is built field by field from a fixture, with
//    values dropped, replaced from a dictionary of edge values, changed at
//    one position or taken from the input, and with comment, blank, repeated,
//    unknown and broken lines, bytes outside printable ASCII, CR LF line ends
//    and a byte-order mark. A byte or line fault must be named exactly as
//    the rules say; otherwise the reader must accept exactly when no field
//    breaks a rule, and name a field that does.
#include <zolmen/lower_hex.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "configuration_rules.h"
#include "fuzz_check.h"
#include "readiness_pins.h"
#include "release_configuration.h"
#include "test_pins.h"

using zolmen::fuzz::InputReader;
using namespace zolmen::release;

namespace {

using Fields = std::map<std::string, std::string, std::less<>>;

// --- The rules, stated independently -----------------------------------------

const char* const kPinFields[] = {"enabled",
                                  "receipt_sequence",
                                  "key_slot",
                                  "receipt_sha256",
                                  "source_commit",
                                  "source_tree",
                                  "toolchain_manifest_sha256",
                                  "sqlcipher_dll_sha256",
                                  "sqlcipher_module_sha256",
                                  "harness_executable_sha256",
                                  "keyring_sha256",
                                  "signer_key_sha256",
                                  "package_full_name",
                                  "application_user_model_id",
                                  "package_version"};
// The updater_ fields are optional. Three of them break their rule when given without
// updater_origin_host, and updater_publisher becomes required once the host is given.
const char* const kUpdaterFields[] = {"updater_origin_host", "updater_connection_port", "updater_origin_key_pin",
                                      "updater_publisher"};
// The public_ fields are all or none: once any one is given, each missing one is broken, and each
// given one also needs updater_origin_host.
const char* const kPublicFields[] = {"public_seed_sha256", "public_certificate_sha256", "public_publisher",
                                     "public_package_family_name"};
// Each flag must read exactly true or false. runtime and public must agree with whether the
// updater host and the public seed are given, and the wipe-hook and anti-rollback flags must be
// false.
const char* const kFlagFields[] = {"flag_runtime_configured",   "flag_native_harness_passed",
                                   "flag_win10_harness_passed", "flag_win11_harness_passed",
                                   "flag_wipe_hook_composed",   "flag_external_anti_rollback_composed",
                                   "flag_public_configured"};

// Configuration comes first, then the pin, updater, public and flag fields. Build emits fields in
// this order, and BrokenFields and ExpectedFault both use this list as the set of known names.
std::vector<std::string> AllFields() {
  std::vector<std::string> all = {"configuration"};
  all.insert(all.end(), std::begin(kPinFields), std::end(kPinFields));
  all.insert(all.end(), std::begin(kUpdaterFields), std::end(kUpdaterFields));
  all.insert(all.end(), std::begin(kPublicFields), std::end(kPublicFields));
  all.insert(all.end(), std::begin(kFlagFields), std::end(kFlagFields));
  return all;
}

// What CMake's if() reads as a constant or an operator.
bool IsCMakeWord(std::string_view value) {
  static const std::set<std::string, std::less<>> kWords = {"ON",
                                                            "YES",
                                                            "TRUE",
                                                            "Y",
                                                            "OFF",
                                                            "NO",
                                                            "FALSE",
                                                            "N",
                                                            "IGNORE",
                                                            "NOTFOUND",
                                                            "NOT",
                                                            "AND",
                                                            "OR",
                                                            "DEFINED",
                                                            "COMMAND",
                                                            "POLICY",
                                                            "TARGET",
                                                            "TEST",
                                                            "EXISTS",
                                                            "IS_NEWER_THAN",
                                                            "IS_DIRECTORY",
                                                            "IS_SYMLINK",
                                                            "IS_ABSOLUTE",
                                                            "IS_READABLE",
                                                            "IS_WRITABLE",
                                                            "IS_EXECUTABLE",
                                                            "MATCHES",
                                                            "LESS",
                                                            "GREATER",
                                                            "EQUAL",
                                                            "LESS_EQUAL",
                                                            "GREATER_EQUAL",
                                                            "STRLESS",
                                                            "STRGREATER",
                                                            "STREQUAL",
                                                            "STRLESS_EQUAL",
                                                            "STRGREATER_EQUAL",
                                                            "VERSION_LESS",
                                                            "VERSION_GREATER",
                                                            "VERSION_EQUAL",
                                                            "VERSION_LESS_EQUAL",
                                                            "VERSION_GREATER_EQUAL",
                                                            "PATH_EQUAL",
                                                            "IN_LIST"};
  // Matching is done after upper-casing, so spelling is ignored: "exists" and "Off" match, and so
  // does any value ending in -NOTFOUND, such as "x-NotFound".
  std::string upper(value);
  // Only ASCII lower-case letters are shifted by 32; every other byte stays as it is.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::string_view suffix = "-NOTFOUND";
  return kWords.count(upper) != 0 ||
         (upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// Accepts plain decimal only: no sign, no leading zero unless the value is exactly "0", and at
// most 10 digits, so the uint64 sum cannot overflow. With 1 and 2147483647 as the bounds, "7"
// passes, while "07", "0", "-1", "2147483648" and the 11-digit "99999999999" all fail.
bool DecimalIn(const std::string& value, std::uint64_t low, std::uint64_t high) {
  if (value.empty() || value.size() > 10) return false;
  if (value.size() > 1 && value[0] == '0') return false;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number >= low && number <= high;
}

// Requires a non-empty value of at most `most` bytes, each byte printable ASCII (a tab fails), and
// no space at either end.
bool IsPrintableText(const std::string& value, std::size_t most) {
  if (value.empty() || value.size() > most || value.front() == ' ' || value.back() == ' ') return false;
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Splits the value into dot-separated labels. Each label must be 1 to 63 bytes of lower-case
// letters, digits and hyphens, with no hyphen at either end, and the whole name must contain at
// least one dot. "localhost" passes only in a test configuration.
bool IsHostName(const std::string& value, bool test) {
  if (value.empty() || value.size() > 253) return false;
  if (value == "localhost") return test;
  std::size_t dots = 0;
  std::size_t start = 0;
  // Letting i reach value.size() makes the end of the string close the last label the way a dot
  // does, but only real dots are counted. "a.b." fails on its empty last label, "a..b" on an empty
  // middle one, and 63 a's followed by "a.b" on a 64-byte label.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] != '.') {
      const char c = value[i];
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
      continue;
    }
    const std::size_t size = i - start;
    if (size == 0 || size > 63 || value[start] == '-' || value[i - 1] == '-') return false;
    if (i < value.size()) ++dots;
    start = i + 1;
  }
  return dots > 0;
}

// Takes 13 to 256 bytes. The last 13 must be lower-case letters or digits; earlier bytes may also
// be upper-case letters, '.', '-' or '_'. For a 20-byte value, positions 0 to 6 take the wider set
// and 7 to 19 the narrow one.
bool IsFamilyName(const std::string& value) {
  if (value.size() < 13 || value.size() > 256) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool id = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    const bool other = (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
    // The length check above guarantees value.size() - 13 cannot wrap around.
    if (!id && !(other && i < value.size() - 13)) return false;
  }
  return true;
}

// Every field that breaks a rule, given the (trimmed) values of the fields
// that are given.
std::set<std::string> BrokenFields(const Fields& given) {
  std::set<std::string> broken;
  const auto has = [&given](const std::string& field) { return given.count(field) != 0; };
  const auto value = [&given](const std::string& field) {
    const auto found = given.find(field);
    return found == given.end() ? std::string() : found->second;
  };
  // rule judges only given fields. An absent field is broken only by the required-field loop or by
  // the publisher and all-or-none checks below.
  const auto rule = [&](const std::string& field, bool holds) {
    if (has(field) && !holds) broken.insert(field);
  };
  for (const std::string& field : AllFields()) {
    // Fields named updater_ or public_ are optional; every other name from AllFields, the flags
    // included, is required.
    const bool optional = field.rfind("updater_", 0) == 0 || field.rfind("public_", 0) == 0;
    if (!optional && !has(field)) broken.insert(field);
  }
  const std::string configuration = value("configuration");
  rule("configuration", configuration == "release" || configuration == "test");
  // Every rule that depends on the configuration treats anything but exactly "test" as release. A
  // misspelt value such as "Test" therefore also breaks a given port or a localhost host.
  const bool test = configuration == "test";

  rule("enabled", value("enabled") == "true");
  rule("receipt_sequence", DecimalIn(value("receipt_sequence"), 1, 2147483647));
  rule("key_slot", DecimalIn(value("key_slot"), 1, 2147483647));
  for (const char* field : {"receipt_sha256", "toolchain_manifest_sha256", "sqlcipher_dll_sha256",
                            "harness_executable_sha256", "keyring_sha256", "signer_key_sha256"}) {
    rule(field, zolmen::IsLowerHexText(value(field), 64));
  }
  rule("source_commit", zolmen::IsLowerHexText(value("source_commit"), 40));
  rule("source_tree", zolmen::IsLowerHexText(value("source_tree"), 40));
  // The module hash gets no hex check of its own. It only has to equal the dll hash string, whose
  // own rule checks the hex form.
  rule("sqlcipher_module_sha256", value("sqlcipher_module_sha256") == value("sqlcipher_dll_sha256"));
  for (const char* field : {"package_full_name", "application_user_model_id"}) {
    rule(field, zolmen::readiness::IsPackageNameText(value(field)) && !IsCMakeWord(value(field)));
  }
  rule("package_version", value("package_version") == zolmen::readiness::kPinnedPackageVersion);

  const bool host = has("updater_origin_host");
  rule("updater_origin_host",
       IsHostName(value("updater_origin_host"), test) && !IsCMakeWord(value("updater_origin_host")));
  // A port is allowed only in a test configuration that also gives a host, and only from 1 to
  // 65535, so "0" and "65536" fail.
  rule("updater_connection_port", DecimalIn(value("updater_connection_port"), 1, 65535) && test && host);
  rule("updater_origin_key_pin", zolmen::IsLowerHexText(value("updater_origin_key_pin"), 64) && host);
  rule("updater_publisher",
       IsPrintableText(value("updater_publisher"), 8192) && !IsCMakeWord(value("updater_publisher")) && host);
  // The publisher rule above judges a given publisher; this line makes the publisher required once
  // a host is given.
  if (host && !has("updater_publisher")) broken.insert("updater_publisher");

  bool any_public = false;
  for (const char* field : kPublicFields) any_public = any_public || has(field);
  for (const char* field : kPublicFields) {
    if (any_public && !has(field)) broken.insert(field);
  }
  rule("public_seed_sha256", zolmen::IsLowerHexText(value("public_seed_sha256"), 64) && host);
  rule("public_certificate_sha256", zolmen::IsLowerHexText(value("public_certificate_sha256"), 64) && host);
  rule("public_publisher",
       IsPrintableText(value("public_publisher"), 8192) && !IsCMakeWord(value("public_publisher")) && host);
  rule("public_package_family_name",
       IsFamilyName(value("public_package_family_name")) && !IsCMakeWord(value("public_package_family_name")) && host);

  for (const char* field : kFlagFields) rule(field, value(field) == "true" || value(field) == "false");
  // These run on top of the true-or-false rule. runtime_configured must be true exactly when a
  // host is given, and public_configured exactly when public_seed_sha256 is.
  rule("flag_runtime_configured", (value("flag_runtime_configured") == "true") == host);
  rule("flag_public_configured", (value("flag_public_configured") == "true") == has("public_seed_sha256"));
  rule("flag_wipe_hook_composed", value("flag_wipe_hook_composed") == "false");
  rule("flag_external_anti_rollback_composed", value("flag_external_anti_rollback_composed") == "false");
  return broken;
}

// A tab or printable ASCII. Any other byte on a line is a byte fault; CR and LF line ends are
// handled by the callers.
bool IsGoodByte(char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }

// Strips spaces and tabs from both ends. This yields the value a field line is expected to give
// once its padding is ignored.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// --- The configurations built from the input ---------------------------------

std::vector<std::string> Dictionary() {
  // Edge values for every rule: text on either side of each length limit (64/65, 40/41, 256/257,
  // 8192/8193 bytes), numbers at and past range ends, and host names that each break one label
  // rule. It also holds CMake words in mixed case and values with a tab, '#' or '='. The two
  // four-label hosts come to 253 and 254 bytes, one on each side of the host length limit.
  const std::string a63(63, 'a');
  return {"release",
          "test",
          "Test",
          "",
          "true",
          "false",
          "True",
          "yes",
          "0.5.0.42",
          "0.5.0.420",
          "1",
          "7",
          "07",
          "0",
          "-1",
          "443",
          "65535",
          "65536",
          "2147483647",
          "2147483648",
          "99999999999",
          std::string(64, 'a'),
          std::string(64, 'A'),
          std::string(63, 'b'),
          std::string(65, 'c'),
          std::string(40, '0'),
          std::string(41, 'f'),
          "ZOLMEN.Test_0.5.0.42_x64__8wekyb3d8bbwe",
          std::string(256, 'A'),
          std::string(257, 'A'),
          "a b",
          "!+-._",
          "ON",
          "exists",
          "x-NotFound",
          "localhost",
          "LocalHost",
          "a.b",
          "releases.example.org",
          "a..b",
          "-a.b",
          "a-.b",
          "a.b.",
          "other",
          "127.0.0.1",
          a63 + ".b",
          a63 + "a.b",
          a63 + "." + a63 + "." + a63 + "." + std::string(61, 'b'),
          a63 + "." + a63 + "." + a63 + "." + std::string(62, 'b'),
          "x.y-notfound",
          "CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE",
          "CN=\"Q\" \\ P?\?=, O=x; C=DE",
          std::string(8192, 'P'),
          std::string(8193, 'P'),
          "Off",
          "VERSION_LESS",
          "a\tb",
          "8wekyb3d8bbwe",
          "wekyb3d8bbwe",
          "Zolmen.DorivevAvazoduzi_8wekyb3d8bbwe",
          "Zolmen_8wekyb3D8bbwe",
          "A.b-C_d.8wekyb3d8bbwe",
          "Zolmen!_8wekyb3d8bbwe",
          "#x",
          "a = b"};
}

// A value from the input, on one line.
std::string OneLine(std::string text) {
  // CR and LF become byte 0x01, so an input value cannot split or end its line. Because 0x01 is
  // outside printable ASCII, such a value turns into an expected byte fault.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = '\x01';
  }
  return text;
}

// One line of the built text, together with what the reader is expected to make of it; kind
// decides which check applies to it in ExpectedFault and GivenFields.
struct BuiltLine {
  std::string content;  // without its line end
  std::string key;      // the field it gives, when it reads as "key = value"
  std::string value;    // its value, trimmed
  enum class Kind { field, comment, blank, not_key_value } kind;
};

// text is exactly what the reader gets: the optional three-byte mark, then each line's content
// with the chosen line ends.
struct Built {
  std::vector<BuiltLine> lines;
  bool byte_order_mark = false;
  std::string text;
};

// Input bytes are used in this order: the variant, the optional mark byte, and for each field an
// edit byte, the bytes its edit needs and a layout byte if the line is written. Then come the
// extra-line count and the extras' bytes, and finally the line-end byte. Once the input runs dry
// every byte reads 0, which keeps each fixture value with the " = " separator and LF ends.
Built Build(InputReader& input) {
  static const std::vector<std::string> kDictionary = Dictionary();
  const std::uint8_t variant = input.Byte();
  // Variant bits: 1 picks release over test, 2 adds the updater fields, 4 the public fields (only
  // together with 2), 8 a port in test, 16 a key pin and 32 a chance of a mark. Variant 0x06 gives
  // a test configuration with localhost, the publisher and all four public fields, but no port or
  // key pin.
  const bool release = (variant & 1) != 0;
  const bool updater = (variant & 2) != 0;
  const bool with_public = (variant & 4) != 0 && updater;

  zolmen::readiness::ReadinessPinSet pins = zolmen::readiness::test::CompletePins();
  Fields fixture;
  fixture["configuration"] = release ? "release" : "test";
  fixture["enabled"] = "true";
  fixture["receipt_sequence"] = std::to_string(pins.receipt_sequence);
  fixture["key_slot"] = std::to_string(pins.key_slot);
  // The three pin fields set above are skipped. Every other pin name maps to its member of the
  // complete pin set, with package_version as the final alternative of the chain.
  for (const char* field : kPinFields) {
    if (fixture.count(field) != 0) continue;
    const std::string name = field;
    fixture[name] = name == "receipt_sha256"              ? pins.receipt_sha256
                    : name == "source_commit"             ? pins.source_commit
                    : name == "source_tree"               ? pins.source_tree
                    : name == "toolchain_manifest_sha256" ? pins.toolchain_manifest_sha256
                    : name == "sqlcipher_dll_sha256"      ? pins.sqlcipher_dll_sha256
                    : name == "sqlcipher_module_sha256"   ? pins.sqlcipher_module_sha256
                    : name == "harness_executable_sha256" ? pins.harness_executable_sha256
                    : name == "keyring_sha256"            ? pins.keyring_sha256
                    : name == "signer_key_sha256"         ? pins.signer_key_sha256
                    : name == "package_full_name"         ? pins.package_full_name
                    : name == "application_user_model_id" ? pins.application_user_model_id
                                                          : pins.package_version;
  }
  if (updater) {
    fixture["updater_origin_host"] = release ? "releases.example.org" : "localhost";
    if (!release && (variant & 8) != 0) fixture["updater_connection_port"] = "48443";
    if ((variant & 16) != 0) fixture["updater_origin_key_pin"] = std::string(64, 'c');
    fixture["updater_publisher"] = "CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE";
  }
  if (with_public) {
    fixture["public_seed_sha256"] = std::string(64, 'a');
    fixture["public_certificate_sha256"] = std::string(64, 'b');
    fixture["public_publisher"] = "CN=ZOLMEN Public";
    fixture["public_package_family_name"] = "Zolmen.DorivevAvazoduzi_8wekyb3d8bbwe";
  }
  // All flags start false. The two that the rules tie to the updater and public fields are then
  // set to agree with the fixture.
  for (const char* field : kFlagFields) fixture[field] = "false";
  fixture["flag_runtime_configured"] = updater ? "true" : "false";
  fixture["flag_public_configured"] = with_public ? "true" : "false";

  Built built;
  // A second byte is read only when bit 32 is set, and its low three bits must all be zero, so one
  // byte value in eight adds the mark.
  built.byte_order_mark = (variant & 32) != 0 && (input.Byte() & 7) == 0;
  // layout % 5 picks the separator, bit 8 adds a leading space and bit 16 a trailing tab. The
  // stored value is trimmed because the reader is expected to ignore padding. Layout 0x18 gives a
  // leading space, "= " and a trailing tab.
  const auto field_line = [](const std::string& key, const std::string& value, std::uint8_t layout) {
    const char* separators[] = {" = ", "=", "\t=\t", " =", "= "};
    std::string content = key + separators[layout % 5] + value;
    if ((layout & 8) != 0) content = " " + content;
    if ((layout & 16) != 0) content += "\t";
    return BuiltLine{content, key, Trimmed(value), BuiltLine::Kind::field};
  };
  for (const std::string& field : AllFields()) {
    const std::uint8_t edit = input.Byte();
    const bool given = fixture.count(field) != 0;
    std::string value = given ? fixture[field] : std::string();
    bool present = given;
    // In 12 of 16 cases edit % 16 keeps the fixture value. 8 drops the line, 9 and 10 take a
    // dictionary value, 11 changes one byte and 12 takes short text from the input. Only 9, 10 and
    // 12 write a line for a field the fixture lacks.
    switch (edit % 16) {
      case 8:
        present = false;
        break;
      case 9:
      case 10:
        value = kDictionary[input.Byte() % kDictionary.size()];
        present = true;
        break;
      case 11: {
        // With bit 128 set, or an empty value, the byte is inserted at at % (size + 1); otherwise
        // it replaces the byte at at % size. For a 64-byte hash and at 70, byte 6 is replaced.
        const std::uint8_t at = input.Byte();
        const char c = static_cast<char>(input.Byte());
        if ((at & 128) != 0 || value.empty()) {
          value.insert(value.begin() + at % (value.size() + 1), c);
        } else {
          value[at % value.size()] = c;
        }
        value = OneLine(value);
        break;
      }
      case 12:
        value = OneLine(input.ShortText());
        present = true;
        break;
      default:
        break;
    }
    // A dropped or absent field reads no layout byte, so the following field's edit byte comes
    // next.
    if (present) built.lines.push_back(field_line(field, value, input.Byte()));
  }

  // Extra lines, each at a position the input chooses.
  const std::uint8_t extras = input.Byte() % 5;
  // Adds up to four extra lines, chosen by what % 6: a comment, a blank line (space and tab when
  // bit 8 is set), or a known field with a dictionary value, which repeats that field if it is
  // already present. The remaining choices are the unknown field "colour", a line that is not key
  // = value, or a source_tree line holding bytes outside printable ASCII.
  for (std::uint8_t i = 0; i < extras; ++i) {
    const std::uint8_t what = input.Byte();
    BuiltLine line;
    switch (what % 6) {
      case 0:
        line = {"#" + OneLine(input.ShortText()), "", "", BuiltLine::Kind::comment};
        break;
      case 1:
        line = {(what & 8) != 0 ? " \t" : "", "", "", BuiltLine::Kind::blank};
        break;
      case 2: {
        const std::vector<std::string> all = AllFields();
        line = field_line(all[input.Byte() % all.size()], kDictionary[input.Byte() % kDictionary.size()], 0);
        break;
      }
      case 3:
        line = field_line("colour", "red", 0);
        break;
      case 4:
        line = {(what & 8) != 0 ? "key_slot 7" : "Key_slot = 7", "", "", BuiltLine::Kind::not_key_value};
        break;
      default:
        line = field_line("source_tree",
                          "89ab\xC3\xA9"
                          "cdef",
                          0);
        break;
    }
    // at runs from 0 to the current line count, so an extra line can land before the first line,
    // after the last, or between earlier extras.
    const std::size_t at = input.Byte() % (built.lines.size() + 1);
    built.lines.insert(built.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  }

  // Bit 1 of ends leaves the last line without a line end, and bit 2 makes every line end CR LF.
  // With no lines, the text is just the mark or empty.
  const std::uint8_t ends = input.Byte();
  if (built.byte_order_mark) built.text = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < built.lines.size(); ++i) {
    built.text += built.lines[i].content;
    const bool last = i + 1 == built.lines.size();
    if (last && (ends & 1) != 0) break;
    built.text += (ends & 2) != 0 ? "\r\n" : "\n";
  }
  return built;
}

// The exact error a byte or line fault gives, or empty when there is none.
std::string ExpectedFault(const Built& built) {
  // The reader must follow this precedence: a mark first, then the first line with a bad byte.
  // Only when no line has one is the first structural fault in line order reported.
  if (built.byte_order_mark) return "line 1 starts with a byte-order mark";
  for (std::size_t i = 0; i < built.lines.size(); ++i) {
    const BuiltLine& line = built.lines[i];
    if (std::all_of(line.content.begin(), line.content.end(), IsGoodByte)) continue;
    if (line.kind == BuiltLine::Kind::field) {
      return "field \"" + line.key + "\" holds a byte outside printable ASCII";
    }
    return "line " + std::to_string(i + 1) + " holds a byte outside printable ASCII";
  }
  std::set<std::string> seen;
  const std::vector<std::string> all = AllFields();
  for (std::size_t i = 0; i < built.lines.size(); ++i) {
    const BuiltLine& line = built.lines[i];
    if (line.kind == BuiltLine::Kind::not_key_value) {
      return "line " + std::to_string(i + 1) + " is not key = value";
    }
    if (line.kind != BuiltLine::Kind::field) continue;
    // Lines are judged in order, so whichever comes first, an unknown key or a repeated key, is
    // the one named.
    if (std::find(all.begin(), all.end(), line.key) == all.end()) {
      return "field \"" + line.key + "\" is not a field of a release configuration";
    }
    if (!seen.insert(line.key).second) return "field \"" + line.key + "\" is given twice";
  }
  return {};
}

// Called only when ExpectedFault found nothing, so every field line has a known key, no key
// repeats and each value is already trimmed.
Fields GivenFields(const Built& built) {
  Fields given;
  for (const BuiltLine& line : built.lines) {
    if (line.kind == BuiltLine::Kind::field) given.emplace(line.key, line.value);
  }
  return given;
}

// The field a refusal names; empty when it names none.
std::string NamedField(const std::string& error) {
  // Returns the text between `field "` and the next quote, so `field "key_slot" is given twice`
  // gives key_slot. A line error, an empty error or a missing closing quote gives empty.
  const std::string_view prefix = "field \"";
  if (error.compare(0, prefix.size(), prefix) != 0) return {};
  const std::size_t end = error.find('"', prefix.size());
  return end == std::string::npos ? std::string() : error.substr(prefix.size(), end - prefix.size());
}

// What the reader accepted, written out and read again, is the same.
void CheckRoundTrip(const std::string& text) {
  // The text must be read without error, written, read again and written again to identical text.
  // The result must also keep the invariants BrokenFields states: complete pins, flags matching
  // whether an updater and a public profile exist, and both composition flags false. A public
  // profile may exist only with an updater, and a port only in a test configuration.
  const ConfigurationResult read = ReadReleaseConfiguration(text);
  FUZZ_CHECK(read.error.empty());
  const std::string written = WriteReleaseConfiguration(read.configuration);
  const ConfigurationResult again = ReadReleaseConfiguration(written);
  FUZZ_CHECK(again.error.empty());
  FUZZ_CHECK(WriteReleaseConfiguration(again.configuration) == written);
  const ReleaseConfiguration& c = read.configuration;
  FUZZ_CHECK(zolmen::readiness::PinSetIsComplete(c.pins));
  FUZZ_CHECK(c.flags.runtime_configured == c.updater.has_value());
  FUZZ_CHECK(c.flags.public_configured == c.public_profile.has_value());
  FUZZ_CHECK(!c.flags.wipe_hook_composed && !c.flags.external_anti_rollback_composed);
  FUZZ_CHECK(!c.public_profile || c.updater);
  FUZZ_CHECK(!c.updater || c.updater->connection_port == 0 || c.kind == ConfigurationKind::test);
}

}  // namespace

// The low bit of the first input byte picks the mode: 0 means raw, 1 means built. An empty input
// reads as 0 and so runs raw mode on empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  const RuleTable& rules = ReleaseConfigurationRules();
  // Every input first requires the rule table to have loaded without error.
  FUZZ_CHECK(rules.error.empty());

  if ((input.Byte() & 1) == 0) {
    const std::vector<std::uint8_t> bytes = input.Rest();
    const std::string text(bytes.begin(), bytes.end());
    const CheckedFields checked = CheckConfigurationText(rules, text);
    // A refusal must name a field or a line, in the forms ExpectedFault and NamedField rely on,
    // and the full reader must refuse with exactly the same text.
    FUZZ_CHECK(checked.error.empty() || checked.error.rfind("field \"", 0) == 0 ||
               checked.error.rfind("line ", 0) == 0);
    FUZZ_CHECK(ReadReleaseConfiguration(text).error == checked.error);
    if (!checked.error.empty()) return 0;
    FUZZ_CHECK(text.rfind("\xEF\xBB\xBF", 0) != 0);
    // Accepted text may hold only tabs, printable ASCII and line ends. A CR counts as a line end
    // only when LF follows it or it ends the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const bool line_end = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'));
      FUZZ_CHECK(IsGoodByte(text[i]) || line_end);
    }
    // The accepted values are judged by the independent rules, so any accepted field that breaks
    // one stops the run.
    FUZZ_CHECK(BrokenFields(checked.values).empty());
    CheckRoundTrip(text);
    return 0;
  }

  // If a byte or line fault is expected, the reader must report exactly that text; otherwise its
  // verdict must agree with BrokenFields.
  const Built built = Build(input);
  const CheckedFields checked = CheckConfigurationText(rules, built.text);
  const std::string fault = ExpectedFault(built);
  if (!fault.empty()) {
    FUZZ_CHECK(checked.error == fault);
    return 0;
  }
  const std::set<std::string> broken = BrokenFields(GivenFields(built));
  if (broken.empty()) {
    FUZZ_CHECK(checked.error.empty());
    // Accepted values must equal the trimmed given values, with no field added or dropped.
    FUZZ_CHECK(checked.values == GivenFields(built));
    CheckRoundTrip(built.text);
  } else {
    // A refusal must name one of the broken fields. A line error, or an acceptance, yields an
    // empty name that is never in the set, and so stops the run.
    FUZZ_CHECK(broken.count(NamedField(checked.error)) != 0);
  }
  return 0;
}
