#pragma once
// The one exception type used inside the storage library. Every exported
// function catches it and returns its exported code, the kind plus one;
// nothing else crosses the boundary.
#include <cstdint>
#include <exception>

#include "sealvault.h"

namespace zolmen::matrix_rust_platform {

// Each kind is its exported code less one, so the two can never drift apart.
enum class ErrorKind : int {
  invalid_argument = SVLT_E_INVALID_ARGUMENT - 1,
  io_failure = SVLT_E_IO - 1,
  busy = SVLT_E_BUSY - 1,
  not_found = SVLT_E_NOT_FOUND - 1,
  integrity = SVLT_E_INTEGRITY - 1,
  conflict = SVLT_E_CONFLICT - 1,
  wiped = SVLT_E_WIPED - 1,
};

class StorageError : public std::exception {
 public:
  explicit StorageError(ErrorKind kind) noexcept : kind_(static_cast<int>(kind)) {}
  int kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return "sealvault_error"; }

 private:
  int kind_;
};

[[noreturn]] inline void fail(ErrorKind kind) { throw StorageError(kind); }

[[nodiscard]] inline std::int32_t exported_code(const StorageError& error) noexcept { return error.kind() + 1; }

}  // namespace zolmen::matrix_rust_platform
