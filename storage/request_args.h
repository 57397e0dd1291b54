#pragma once
// The argument rules of one request, checked before anything is touched.
#include <cstdint>

#include "record_types.h"
#include "sealvault.h"

namespace zolmen::matrix_rust_platform {

struct RequestArgs {
  std::uint32_t op = 0;
  const std::uint8_t* id = nullptr;
  std::uint64_t id_len = 0;
  std::int64_t p1 = 0;
  std::int64_t p2 = 0;
  std::int64_t p3 = 0;
  const std::uint8_t* payload = nullptr;
  std::uint64_t payload_len = 0;
  const svlt_buffer* out = nullptr;
};

// True when the request may run: an empty out record, a 64-character
// lower-case hex identifier, the op's payload rule, a listed op and its
// p1..p3 rule, checked in that order.
[[nodiscard]] bool request_args_valid(const RequestArgs& args) noexcept;

}  // namespace zolmen::matrix_rust_platform
