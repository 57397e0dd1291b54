#pragma once
// The sealed state of a store as plain values, and the view of it a request
// hands back. No system header, so the record formats and the result layout
// built on it compile anywhere.
#include <cstdint>
#include <filesystem>

#include "zolmen/secure_bytes.h"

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

}  // namespace zolmen::matrix_rust_platform
