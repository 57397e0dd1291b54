#pragma once
// The whole readiness verification: the pins, the installation's identity,
// the process token, the readiness folder and its three files, the keyring,
// the canonical receipt and its signature, and the encrypted-database
// library. A report exists only when every check passed; nothing is cached.
#include <cstdint>
#include <optional>
#include <string>

#include "install_system.h"
#include "readiness_pins.h"

namespace zolmen::readiness {

// Every field but the digests is fixed: a report never holds a false.
struct ReadinessReport {
  std::int32_t schema_version = 2;
  std::string contract = "windows-matrix-storage-v2";
  std::string receipt_sha256;
  std::string source_commit;
  std::string source_tree;
  std::string toolchain_manifest_sha256;
  std::string sqlcipher_dll_sha256;
  std::string harness_executable_sha256;
  std::string signer_key_sha256;
  bool external_signature_verified = true;
  bool sqlcipher_harness_passed = true;
  bool dpapi_harness_passed = true;
  bool lifecycle_harness_passed = true;
  bool host_standard_user_passed = true;
  bool reproducible_inputs_passed = true;
  bool win10_harness_passed = true;
  bool win11_harness_passed = true;
  bool production_authorized = true;
};

// Runs every check under one process-wide lock, so two verifications never
// interleave; the three readiness files stay open (readable by others, not
// writable or removable) until the end.
[[nodiscard]] std::optional<ReadinessReport> VerifyReadiness(const ReadinessPinSet& pins,
                                                             const InstallSystem& system) noexcept;

}  // namespace zolmen::readiness
