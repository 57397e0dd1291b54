#pragma once
// The values a release build expects of its own installation, fixed when the
// build is configured. Plain data and plain rules, free of Windows headers,
// so the rules are shared by the host, the release tool and the fuzzers.
#include <cstdint>
#include <string>
#include <string_view>

namespace zolmen::readiness {

// The only file version a pinned build may carry.
inline constexpr char kPinnedPackageVersion[] = "0.5.0.42";

struct ReadinessPinSet {
  bool enabled = false;
  std::int32_t receipt_sequence = 0;
  std::int32_t key_slot = 0;
  std::string receipt_sha256;
  std::string source_commit;
  std::string source_tree;
  std::string toolchain_manifest_sha256;
  std::string sqlcipher_dll_sha256;
  std::string sqlcipher_module_sha256;
  std::string harness_executable_sha256;
  std::string keyring_sha256;
  std::string signer_key_sha256;
  std::string package_full_name;
  std::string application_user_model_id;
  std::string package_version;
};

// The name of the first field that breaks its rule, in field order, leaving
// out receipt_sha256 (its digest is only known once the receipt is written);
// empty when every other rule holds. The default, empty set breaks
// "enabled".
[[nodiscard]] std::string_view BrokenPinField(const ReadinessPinSet& pins) noexcept;

// True when every rule holds, receipt_sha256 included.
[[nodiscard]] bool PinSetIsComplete(const ReadinessPinSet& pins) noexcept;

// 1 to 256 characters, each an ASCII letter, a digit, or one of "!+-._".
[[nodiscard]] bool IsPackageNameText(std::string_view text) noexcept;

}  // namespace zolmen::readiness
