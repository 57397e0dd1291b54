// The request procedures of a store's sealed state. Each runs inside the
// store lock, from its acquisition to the return of the view.
#include "sealed_state.h"

#include <limits>

#include "inner_record.h"
#include "left_over_files.h"
#include "random_bytes.h"
#include "sealed_state_io.h"
#include "storage_error.h"
#include "store_key.h"

namespace zolmen::matrix_rust_platform {
namespace {

// The opening shared by the requests that may create or repair.
[[nodiscard]] StoreLock guarded_opening(const StorePaths& paths) {
  ensure_store_directories(paths);
  StoreLock lock = acquire_store_lock(paths, LockMode::create);
  settle_left_over_files(paths);
  return lock;
}

void ensure_caller_directories(const StorePaths& paths) {
  ensure_private_directory(paths.state_dir);
  ensure_private_directory(paths.cache_dir);
}

[[nodiscard]] SecureBytes fresh_secret() {
  SecureBytes secret(kSecretSize);
  if (!fill_random(secret.data(), secret.size())) fail(ErrorKind::io_failure);
  return secret;
}

[[nodiscard]] SealedStateView view_of(SealedState state, const StorePaths& paths) {
  SealedStateView view;
  view.state = std::move(state);
  view.state_dir = paths.state_dir;
  view.cache_dir = paths.cache_dir;
  return view;
}

[[nodiscard]] SealedState create_store(const StorePaths& paths, std::int64_t epoch) {
  // Remnants without a sealed state are never adopted: the caller must wipe.
  if (open_store_key(paths, KeyOpen::non_strict)) fail(ErrorKind::not_found);
  if (path_exists(paths.state_dir) || path_exists(paths.cache_dir)) fail(ErrorKind::not_found);

  const unique_ncrypt key = create_store_key(paths);
  SealedState state;
  state.first_secret = fresh_secret();
  state.second_secret = fresh_secret();
  state.generation = 1;
  state.origin_epoch = epoch;
  state.binding_epoch = epoch;
  write_sealed_state(paths, state, key, WriteMode::create);
  return state;
}

// The shared body of the three writes: check the generation, let `change`
// build the next state, seal it in place of the old one.
template <typename Check, typename Change>
[[nodiscard]] SealedStateView rewrite(const StorePaths& paths, Check&& check, Change&& change) {
  const StoreLock lock = guarded_opening(paths);
  unique_ncrypt key;  // opened strictly by the read, used again for the write
  SealedState state = read_sealed_state(paths, key);
  if (!check(state)) fail(ErrorKind::conflict);
  if (state.generation == std::numeric_limits<std::int64_t>::max()) fail(ErrorKind::integrity);
  change(state);
  state.generation += 1;

  write_sealed_state(paths, state, key, WriteMode::replace);
  key.reset();
  ensure_caller_directories(paths);
  return view_of(std::move(state), paths);
}

}  // namespace

SealedStateView open_or_create(const StorePaths& paths, std::int64_t epoch) {
  const StoreLock lock = guarded_opening(paths);
  if (!path_exists(paths.state_file)) {
    SealedState state = create_store(paths, epoch);
    ensure_caller_directories(paths);
    return view_of(std::move(state), paths);
  }
  SealedState state = read_sealed_state(paths);
  if (state.binding_epoch != epoch) fail(ErrorKind::conflict);
  ensure_caller_directories(paths);
  return view_of(std::move(state), paths);
}

SealedStateView commit_state(const StorePaths& paths, std::int64_t generation, std::int64_t origin_epoch,
                             std::int64_t binding_epoch, const SecureBytes& payload) {
  return rewrite(
      paths,
      [&](const SealedState& state) {
        // The state payload is written once per store.
        return state.generation == generation && state.origin_epoch == origin_epoch &&
               state.binding_epoch == binding_epoch && state.state_payload.empty();
      },
      [&](SealedState& state) { state.state_payload = payload; });
}

SealedStateView put_cache(const StorePaths& paths, std::int64_t generation, const SecureBytes& payload) {
  return rewrite(
      paths, [&](const SealedState& state) { return state.generation == generation; },
      [&](SealedState& state) { state.cache_payload = payload; });
}

SealedStateView clear_cache(const StorePaths& paths, std::int64_t generation) {
  return rewrite(
      paths, [&](const SealedState& state) { return state.generation == generation; },
      [&](SealedState& state) { Wipe(state.cache_payload); });
}

SealedStateView open_existing(const StorePaths& paths, std::int64_t epoch) {
  verify_private_directory(paths.root);
  verify_private_directory(paths.store_dir);
  const StoreLock lock = acquire_store_lock(paths, LockMode::open_existing);
  settle_left_over_files(paths);
  SealedState state = read_sealed_state(paths);
  if (state.binding_epoch != epoch) fail(ErrorKind::conflict);
  verify_private_directory(paths.state_dir);
  verify_private_directory(paths.cache_dir);
  return view_of(std::move(state), paths);
}

}  // namespace zolmen::matrix_rust_platform
