#pragma once
// What a request finds in the store directory before it reads the state:
// the wipe marker, a wipe that did not finish, and the pending file of a
// write that did not finish.
#include "store_layout.h"

namespace zolmen::matrix_rust_platform {

// Runs under the store lock, so no writer of this store is alive and every
// pending file is what a writer that died or failed left behind.
// - The wipe marker, or the pending marker of a wipe that began: wiped.
// - A pending state file beside a committed file that passes every check is
//   dropped. Beside no committed file it is moved into place if it passes
//   every check itself; otherwise the store has no sealed state (not_found)
//   and the file stays. A committed file that fails a check is integrity.
// Nothing that has not passed every check is ever adopted.
void settle_left_over_files(const StorePaths& paths);

}  // namespace zolmen::matrix_rust_platform
