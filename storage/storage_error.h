#pragma once
// The one exception type used inside the storage library. Every exported
// function catches it and returns kind + 1; nothing else crosses the boundary.
#include <exception>

namespace zolmen::matrix_rust_platform {

enum class ErrorKind : int {
  invalid_argument = 0,
  io_failure = 1,
  busy = 2,
  not_found = 3,
  integrity = 4,
  conflict = 5,
  wiped = 6,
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

}  // namespace zolmen::matrix_rust_platform
