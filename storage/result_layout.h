#pragma once
// The bytes a caller receives for a request: format 1, little-endian, the
// counters and secrets, both payloads and both directory paths in UTF-8.
#include "sealed_state_value.h"
#include "zolmen/secure_bytes.h"

namespace zolmen::matrix_rust_platform {

inline constexpr std::size_t kResultHeaderSize = 112;

// Checks the view (integrity when a field is out of range or a path does
// not convert) and writes the result into out, which must be empty. The
// result must fit out's reserved capacity, so the bytes never move.
void write_result(const SealedStateView& view, SecureBytes& out);

}  // namespace zolmen::matrix_rust_platform
