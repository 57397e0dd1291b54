#pragma once
// One owning wrapper for every system handle kind. A kind is a one-line
// alias naming the handle type, its release call and its "absent" value; the
// wrapper releases the handle on every path out of a scope.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <utility>

namespace zolmen {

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

  [[nodiscard]] pointer get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != Traits::invalid(); }
  [[nodiscard]] pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }

  // Releasing a handle must not hide why the call before it failed: the
  // thread's last error is the same after reset as before.
  void reset(pointer value = Traits::invalid()) noexcept {
    pointer old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD last_error = ::GetLastError();
      Traits::close(old);
      ::SetLastError(last_error);
    }
  }

  // For out-parameters of system calls: releases what is held first.
  [[nodiscard]] pointer* put() noexcept {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::invalid();
};

// The traits of one handle kind: its type, the release function, and the
// value that means "no handle" (0, or -1 for INVALID_HANDLE_VALUE kinds).
template <typename T, typename Close, Close close_fn, std::intptr_t invalid_value = 0>
struct handle_traits {
  using type = T;
  // A C-style cast: a pointer type needs reinterpret_cast, an integer type
  // (NCRYPT_HANDLE) static_cast.
  static type invalid() noexcept { return (type)invalid_value; }
  static void close(type handle) noexcept { (void)close_fn(handle); }
};

inline constexpr std::intptr_t kInvalidHandleValue = -1;  // INVALID_HANDLE_VALUE

// CreateFileW: INVALID_HANDLE_VALUE when absent.
using unique_file = unique_any<handle_traits<HANDLE, decltype(&::CloseHandle), ::CloseHandle, kInvalidHandleValue>>;
// Mutexes, events, threads, processes, tokens: NULL when absent.
using unique_kernel_handle = unique_any<handle_traits<HANDLE, decltype(&::CloseHandle), ::CloseHandle>>;
// FindFirstFileW and its kin.
using unique_find = unique_any<handle_traits<HANDLE, decltype(&::FindClose), ::FindClose, kInvalidHandleValue>>;
// LocalAlloc'd blocks: security descriptors, access lists, argument blocks.
using unique_local = unique_any<handle_traits<HLOCAL, decltype(&::LocalFree), ::LocalFree>>;
// Libraries loaded with LoadLibrary.
using unique_module = unique_any<handle_traits<HMODULE, decltype(&::FreeLibrary), ::FreeLibrary>>;
// Strings the shell hands out (known folders).
using unique_cotaskmem_string = unique_any<handle_traits<PWSTR, decltype(&::CoTaskMemFree), ::CoTaskMemFree>>;
using unique_hkey = unique_any<handle_traits<HKEY, decltype(&::RegCloseKey), ::RegCloseKey>>;

}  // namespace zolmen
