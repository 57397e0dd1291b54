#pragma once
// The outer record (ZLMMRW03): the whole content of "sealed-state.v3". It
// carries the wrapped record secret and the DPAPI blob of the inner record,
// closed by a digest over everything before it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_types.h"
#include "zolmen/secure_bytes.h"

namespace zolmen::matrix_rust_platform {

inline constexpr std::size_t kMaxStateFileSize = 524288;
inline constexpr std::size_t kMaxWrappedSecret = 1024;
inline constexpr std::size_t kMaxProtectedRecord = 524288;
// Header (52 bytes) plus the closing digest.
inline constexpr std::size_t kOuterFixedSize = 84;

// Which check an outer record failed; `ok` when it passed all of them.
enum class OuterCheck {
  ok,
  truncated,
  magic,
  version,
  store_id,
  wrapped_length,
  protected_length,
  total_length,
  digest,
};

// Views into a parsed record; valid while its bytes are.
struct OuterRecordParts {
  const std::uint8_t* wrapped_secret = nullptr;
  std::size_t wrapped_size = 0;
  const std::uint8_t* protected_record = nullptr;
  std::size_t protected_size = 0;
};

// False when a part is empty or too long, the file would exceed its limit,
// or hashing fails.
[[nodiscard]] bool serialise_outer_record(const StoreIdBytes& store_id, const std::uint8_t* wrapped_secret,
                                          std::size_t wrapped_size, const std::uint8_t* protected_record,
                                          std::size_t protected_size, SecureBytes& out);

// Checks every field of a record for this store; on `ok` fills `out`.
[[nodiscard]] OuterCheck parse_outer_record(const std::uint8_t* data, std::size_t size, const StoreIdBytes& store_id,
                                            OuterRecordParts& out) noexcept;

}  // namespace zolmen::matrix_rust_platform
