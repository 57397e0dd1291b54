#pragma once
// A complete pin set with distinct made-up digests: the starting point the
// readiness targets change with fields taken from the input.
#include <array>
#include <string_view>

#include "readiness_pins.h"
#include "test_pins.h"

namespace zolmen::fuzz {

// The unit tests' complete pin set, with distinct made-up digests.
inline readiness::ReadinessPinSet FixturePins() { return readiness::test::CompletePins(); }

// Every field BrokenPinField can name, in the order its rules are checked.
inline constexpr std::array<std::string_view, 14> kCheckedPinFields = {"enabled",
                                                                       "receipt_sequence",
                                                                       "key_slot",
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

// Position of a name in kCheckedPinFields; the size when absent.
inline std::size_t PinFieldIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < kCheckedPinFields.size() && kCheckedPinFields[i] != name) ++i;
  return i;
}

}  // namespace zolmen::fuzz
