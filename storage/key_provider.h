#pragma once
// The key storage provider that holds every store key.
#include "unique_handle.h"

namespace zolmen::matrix_rust_platform {

// Opens "Microsoft Software Key Storage Provider"; io_failure when it cannot.
[[nodiscard]] unique_ncrypt open_key_storage_provider();

}  // namespace zolmen::matrix_rust_platform
