#pragma once
// Reading and writing "sealed-state.v3": the outer record on disk, the
// record secret wrapped by the store key, the inner record under DPAPI.
#include "sealed_state.h"
#include "store_layout.h"
#include "zolmen/unique_cng.h"

namespace zolmen::matrix_rust_platform {

// not_found when the file is absent; integrity for any failed check, a
// missing or exportable key, or a blob DPAPI refuses; io_failure when the
// file cannot be opened or read.
[[nodiscard]] SealedState read_sealed_state(const StorePaths& paths);
// The same, handing over the store key it opened (strict, export policy
// checked), so that a write that follows needs no second open.
[[nodiscard]] SealedState read_sealed_state(const StorePaths& paths, unique_ncrypt& key);
// The same checks on another file that holds an outer record of this store
// (a pending file left behind by a writer).
[[nodiscard]] SealedState read_sealed_file(const StorePaths& paths, const std::filesystem::path& file);

// Seals `state` under a fresh record secret and writes it through the
// pending file. integrity when the state breaks its rules; io_failure when
// randomness, the key, DPAPI or the file system fail.
void write_sealed_state(const StorePaths& paths, const SealedState& state, const unique_ncrypt& key, WriteMode mode);

}  // namespace zolmen::matrix_rust_platform
