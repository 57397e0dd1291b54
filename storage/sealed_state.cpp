// The request procedures of a store's sealed state.
#include "sealed_state.h"

#include "storage_error.h"

namespace zolmen::matrix_rust_platform {

SealedStateView open_or_create(const StorePaths&, std::int64_t) { fail(ErrorKind::io_failure); }

SealedStateView commit_state(const StorePaths&, std::int64_t, std::int64_t, std::int64_t, const SecureBytes&) {
  fail(ErrorKind::io_failure);
}

SealedStateView put_cache(const StorePaths&, std::int64_t, const SecureBytes&) { fail(ErrorKind::io_failure); }

SealedStateView clear_cache(const StorePaths&, std::int64_t) { fail(ErrorKind::io_failure); }

SealedStateView open_existing(const StorePaths&, std::int64_t) { fail(ErrorKind::io_failure); }

}  // namespace zolmen::matrix_rust_platform
