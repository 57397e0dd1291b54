#pragma once
// The private access list of a store's directories and files: protected
// (nothing inherited from the parent), exactly two entries granting all file
// rights, inherited by files and subdirectories, the token user first and
// local system second.
#include <windows.h>

#include "zolmen/unique_handle.h"

namespace zolmen::matrix_rust_platform {

// Builds the list for `user`; io_failure when the system cannot.
[[nodiscard]] unique_local build_private_acl(PSID user);

// True when `acl`, under a descriptor with `control`, is exactly the private
// list for `user`. Setting a list re-propagates inheritance to everything
// below a directory, so callers set it only when this answers false.
[[nodiscard]] bool is_private_acl(const ACL* acl, SECURITY_DESCRIPTOR_CONTROL control, PSID user) noexcept;

}  // namespace zolmen::matrix_rust_platform
