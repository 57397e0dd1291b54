#pragma once
// The sealed state of a store, its two nested record formats, and the
// request procedures built on them.
#include <cstdint>
#include <string>

#include "zolmen/secure_bytes.h"
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

struct SealedState {
  SecureBytes first_secret;
  SecureBytes cache_payload;
  SecureBytes state_payload;
  SecureBytes second_secret;
  std::int64_t generation = 0;
  std::int64_t origin_epoch = 0;
  std::int64_t binding_epoch = 0;
};

// A state plus the directories handed to the caller.
struct SealedStateView {
  SealedState state;
  std::filesystem::path state_dir;
  std::filesystem::path cache_dir;
};

SealedStateView open_or_create(const StorePaths& paths, std::int64_t epoch);
SealedStateView commit_state(const StorePaths& paths, std::int64_t generation, std::int64_t origin_epoch,
                             std::int64_t binding_epoch, const SecureBytes& payload);
SealedStateView put_cache(const StorePaths& paths, std::int64_t generation, const SecureBytes& payload);
SealedStateView clear_cache(const StorePaths& paths, std::int64_t generation);
SealedStateView open_existing(const StorePaths& paths, std::int64_t epoch);

}  // namespace zolmen::matrix_rust_platform
