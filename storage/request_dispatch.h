#pragma once
// One request from argument checks to the published result, and the root
// probe, each turned into the library's return codes.
#include <cstdint>

#include "buffer_table.h"
#include "request_args.h"

namespace zolmen::matrix_rust_platform {

// 0 on success with out filled (except for a wipe); otherwise the error
// kind + 1 (2 for anything unexpected) with out left as it was.
[[nodiscard]] std::int32_t execute_request(BufferTable& table, const RequestArgs& args, svlt_buffer* out) noexcept;

// 0 when the root is absent, 6 when it exists, else an error code.
[[nodiscard]] std::int32_t probe_root_code() noexcept;

}  // namespace zolmen::matrix_rust_platform
