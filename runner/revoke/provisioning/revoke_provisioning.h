#pragma once
// Composition and test support, never linked into the delivered program:
// writes the first binding record of a state directory, the step that must
// happen before a revoke authority core can grant anything. (The core itself
// never creates a binding.)
#include <cstdint>
#include <string>
#include <string_view>

#include "revoke/secret_block.h"

namespace zolmen::revoke {

// Prepares the directory and stores a record with no lease, write counter 1,
// the binding key and the tags of account and device. Refuses (false) when
// a state file is already there: a binding is never overwritten.
[[nodiscard]] bool ProvisionBinding(const std::wstring& state_directory, std::uint64_t binding_incarnation,
                                    const SecretBlock& binding_key, std::string_view account,
                                    std::string_view device) noexcept;

}  // namespace zolmen::revoke
