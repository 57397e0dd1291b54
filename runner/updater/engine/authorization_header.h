#pragma once
// The request header that carries the caller's update authorization to the
// release origin:
//   Authorization: ZolmenUpdate binding_handle="H", generation="G", expires_at="T"
// The binding handle goes into the header as it is, so only visible ASCII
// without quote or backslash is accepted: nothing in it can end the header
// or start another.
#include <zolmen/secret_text.h>

#include "updater/update_records.h"

namespace zolmen::windows_updater::engine {

inline constexpr std::size_t kMaxBindingHandleUnits = 1024;

// False (and `header` empty) for a binding handle outside the rule, a
// generation outside 1 to 2147483647, or no memory.
[[nodiscard]] bool BuildAuthorizationHeader(const UpdateAuthorization& authorization, SecretWideText& header) noexcept;

}  // namespace zolmen::windows_updater::engine
