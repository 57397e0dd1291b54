#pragma once
// The request procedures over a store's sealed state; each runs inside the
// store lock.
#include <cstdint>

#include "sealed_state_value.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

SealedStateView open_or_create(const StorePaths& paths, std::int64_t epoch);
SealedStateView commit_state(const StorePaths& paths, std::int64_t generation, std::int64_t origin_epoch,
                             std::int64_t binding_epoch, const SecureBytes& payload);
SealedStateView put_cache(const StorePaths& paths, std::int64_t generation, const SecureBytes& payload);
SealedStateView clear_cache(const StorePaths& paths, std::int64_t generation);
SealedStateView open_existing(const StorePaths& paths, std::int64_t epoch);

}  // namespace zolmen::matrix_rust_platform
