#pragma once
// The key storage provider that holds every store key.
#include <string>

#include "zolmen/unique_cng.h"

namespace zolmen::matrix_rust_platform {

// Opens "Microsoft Software Key Storage Provider"; io_failure when it cannot.
[[nodiscard]] unique_ncrypt open_key_storage_provider();

// Opens the named key with the silent flag and returns the call's status.
// On failure `key` stays empty: whatever the call left in the slot was never
// a handle, so it is not freed.
[[nodiscard]] SECURITY_STATUS open_named_key(const unique_ncrypt& provider, const std::wstring& name,
                                             unique_ncrypt& key) noexcept;

}  // namespace zolmen::matrix_rust_platform
