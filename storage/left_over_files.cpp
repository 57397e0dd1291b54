#include "left_over_files.h"

#include "sealed_state_io.h"
#include "storage_error.h"

namespace zolmen::matrix_rust_platform {
namespace {

// A wipe writes its pending marker before it destroys anything, so from the
// first destructive step on the store reads as wiped until a wipe completes.
void refuse_wiped(const StorePaths& paths) {
  for (const std::filesystem::path* marker : {&paths.wipe_marker, &paths.wipe_pending}) {
    if (!path_exists(*marker)) continue;
    if (!is_plain_file(*marker)) fail(ErrorKind::integrity);
    fail(ErrorKind::wiped);
  }
}

void settle_pending_state(const StorePaths& paths) {
  if (!path_exists(paths.state_pending)) return;
  if (!is_plain_file(paths.state_pending)) fail(ErrorKind::integrity);

  if (path_exists(paths.state_file)) {
    // The committed state stands whenever it is sound; the remnant is at
    // best a newer state that no caller was told of.
    static_cast<void>(read_sealed_state(paths));
    if (!::DeleteFileW(paths.state_pending.c_str())) fail(ErrorKind::io_failure);
    return;
  }

  // No committed file: a replacement that died between removing the old
  // file and moving the new one in (its pending file was complete and
  // flushed before the old file was touched), or a creation that died
  // before its move. Only a remnant that passes every check is finished.
  check_owner(paths.state_pending, PrivateAcl::keep);
  try {
    static_cast<void>(read_sealed_file(paths, paths.state_pending));
  } catch (const StorageError& error) {
    // An unfinished creation: the store never had a sealed state, and
    // remnants without one are never adopted (the caller must wipe).
    if (error.kind() == static_cast<int>(ErrorKind::integrity)) fail(ErrorKind::not_found);
    throw;
  }
  move_pending_into_place(paths.state_file, paths.state_pending);
}

}  // namespace

void settle_left_over_files(const StorePaths& paths) {
  refuse_wiped(paths);
  settle_pending_state(paths);
}

}  // namespace zolmen::matrix_rust_platform
