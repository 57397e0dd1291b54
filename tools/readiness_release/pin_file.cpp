#include "pin_file.h"

#include <cstdint>
#include <vector>

namespace zolmen::release {
namespace {

using readiness::ReadinessPinSet;

constexpr std::string_view kFields[] = {"enabled",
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

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A positive decimal that fits a signed 32-bit integer.
bool ReadPositive(std::string_view text, std::int32_t* value) {
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  std::int64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(number);
  return true;
}

bool Assign(ReadinessPinSet& pins, std::string_view key, std::string_view value) {
  const std::string text(value);
  if (key == "enabled") {
    if (value != "true") return false;
    pins.enabled = true;
  } else if (key == "receipt_sequence") {
    return ReadPositive(value, &pins.receipt_sequence);
  } else if (key == "key_slot") {
    return ReadPositive(value, &pins.key_slot);
  } else if (key == "receipt_sha256") {
    pins.receipt_sha256 = text;
  } else if (key == "source_commit") {
    pins.source_commit = text;
  } else if (key == "source_tree") {
    pins.source_tree = text;
  } else if (key == "toolchain_manifest_sha256") {
    pins.toolchain_manifest_sha256 = text;
  } else if (key == "sqlcipher_dll_sha256") {
    pins.sqlcipher_dll_sha256 = text;
  } else if (key == "sqlcipher_module_sha256") {
    pins.sqlcipher_module_sha256 = text;
  } else if (key == "harness_executable_sha256") {
    pins.harness_executable_sha256 = text;
  } else if (key == "keyring_sha256") {
    pins.keyring_sha256 = text;
  } else if (key == "signer_key_sha256") {
    pins.signer_key_sha256 = text;
  } else if (key == "package_full_name") {
    pins.package_full_name = text;
  } else if (key == "application_user_model_id") {
    pins.application_user_model_id = text;
  } else if (key == "package_version") {
    pins.package_version = text;
  }
  return true;
}

bool IsListed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (Trim(list.substr(0, comma)) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

PinFileResult ParsePinFile(std::string_view text, std::string_view optional_fields) {
  PinFileResult result;
  std::vector<bool> seen(std::size(kFields), false);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.error = "line \"" + std::string(line) + "\" is not key = value";
      return result;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    std::size_t index = 0;
    while (index < std::size(kFields) && kFields[index] != key) ++index;
    if (index == std::size(kFields)) {
      result.error = "field \"" + std::string(key) + "\" is not a pin";
      return result;
    }
    if (seen[index]) {
      result.error = "field \"" + std::string(key) + "\" is given twice";
      return result;
    }
    seen[index] = true;
    if (!Assign(result.pins, key, value)) {
      result.error = "field \"" + std::string(key) + "\" has an unusable value";
      return result;
    }
  }
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    if (!seen[i] && !IsListed(optional_fields, kFields[i])) {
      result.error = "field \"" + std::string(kFields[i]) + "\" is missing";
      return result;
    }
  }
  return result;
}

std::string FormatPinFile(const ReadinessPinSet& pins) {
  std::string text;
  const auto line = [&text](std::string_view key, const std::string& value) {
    text.append(key).append(" = ").append(value).push_back('\n');
  };
  line("enabled", pins.enabled ? "true" : "false");
  line("receipt_sequence", std::to_string(pins.receipt_sequence));
  line("key_slot", std::to_string(pins.key_slot));
  line("receipt_sha256", pins.receipt_sha256);
  line("source_commit", pins.source_commit);
  line("source_tree", pins.source_tree);
  line("toolchain_manifest_sha256", pins.toolchain_manifest_sha256);
  line("sqlcipher_dll_sha256", pins.sqlcipher_dll_sha256);
  line("sqlcipher_module_sha256", pins.sqlcipher_module_sha256);
  line("harness_executable_sha256", pins.harness_executable_sha256);
  line("keyring_sha256", pins.keyring_sha256);
  line("signer_key_sha256", pins.signer_key_sha256);
  line("package_full_name", pins.package_full_name);
  line("application_user_model_id", pins.application_user_model_id);
  line("package_version", pins.package_version);
  return text;
}

}  // namespace zolmen::release
