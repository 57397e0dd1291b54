/*
 * Move-only owners for system handles and system-allocated memory, with one template shared by
 * every kind. A traits type supplies the raw handle type, the value that means nothing is held,
 * and the call that frees it. unique_any holds one value, frees it on reset or destruction, and
 * hands it over on move or release. The empty value differs by kind, so every test for "held"
 * compares against the traits value rather than null.
 */
#pragma once
// Small owning wrappers for system handles, one traits type per handle kind.
#include <windows.h>
#include <ncrypt.h>
#include <objbase.h>

#include <utility>

namespace zolmen::matrix_rust_platform {

template <typename Traits>
class unique_any {
 public:
  using pointer = typename Traits::type;

  unique_any() noexcept = default;
  explicit unique_any(pointer value) noexcept : value_(value) {}
  unique_any(const unique_any&) = delete;
  unique_any& operator=(const unique_any&) = delete;
  unique_any(unique_any&& other) noexcept : value_(other.release()) {}
  unique_any& operator=(unique_any&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~unique_any() { reset(); }

  pointer get() const noexcept { return value_; }
  // True for any value other than the traits' empty one, so a file handle equal to
  // INVALID_HANDLE_VALUE reads as empty while a null one reads as held.
  explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
  pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }
  void reset(pointer value = Traits::invalid()) noexcept {
    pointer old = std::exchange(value_, value);
    // Only a held value is closed, so resetting an empty owner calls no free function.
    if (old != Traits::invalid()) Traits::close(old);
  }
  // For out-parameters of system calls: releases what is held first.
  pointer* put() noexcept {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

struct file_handle_traits {
  using type = HANDLE;
  // File and find handles use INVALID_HANDLE_VALUE as empty, which is what CreateFileW and
  // FindFirstFileW return on failure.
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct kernel_handle_traits {  // mutexes, tokens: NULL when absent
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct find_handle_traits {
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::FindClose(h); }
};
struct local_memory_traits {  // LocalAlloc'd blocks, security descriptors, ACLs
  using type = HLOCAL;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::LocalFree(h); }
};
struct ncrypt_object_traits {  // provider and key handles
  using type = NCRYPT_HANDLE;
  static type invalid() noexcept { return 0; }
  static void close(type h) noexcept { ::NCryptFreeObject(h); }
};

struct cotaskmem_string_traits {  // strings the shell hands out (known folders)
  using type = PWSTR;
  static type invalid() noexcept { return nullptr; }
  static void close(type p) noexcept { ::CoTaskMemFree(p); }
};

using unique_file = unique_any<file_handle_traits>;
using unique_kernel_handle = unique_any<kernel_handle_traits>;
using unique_find = unique_any<find_handle_traits>;
using unique_local = unique_any<local_memory_traits>;
using unique_ncrypt = unique_any<ncrypt_object_traits>;
using unique_cotaskmem_string = unique_any<cotaskmem_string_traits>;

}  // namespace zolmen::matrix_rust_platform
