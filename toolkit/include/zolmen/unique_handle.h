#pragma once
// One owning wrapper for every system handle kind. A kind is a traits type
// (the handle type, its "absent" value and its release call) and a one-line
// alias; the wrapper releases the handle on every path out of a scope.
#include <windows.h>
#include <objbase.h>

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

struct file_handle_traits {  // CreateFileW: INVALID_HANDLE_VALUE when absent
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct kernel_handle_traits {  // mutexes, events, threads, processes, tokens: NULL when absent
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct find_handle_traits {  // FindFirstFileW and its kin
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::FindClose(h); }
};
struct local_memory_traits {  // LocalAlloc'd blocks, security descriptors, argument blocks
  using type = HLOCAL;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::LocalFree(h); }
};
struct module_traits {  // libraries loaded with LoadLibrary
  using type = HMODULE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::FreeLibrary(h); }
};
struct cotaskmem_string_traits {  // strings the shell hands out (known folders)
  using type = PWSTR;
  static type invalid() noexcept { return nullptr; }
  static void close(type p) noexcept { ::CoTaskMemFree(p); }
};
struct registry_key_traits {
  using type = HKEY;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::RegCloseKey(h); }
};

using unique_file = unique_any<file_handle_traits>;
using unique_kernel_handle = unique_any<kernel_handle_traits>;
using unique_find = unique_any<find_handle_traits>;
using unique_local = unique_any<local_memory_traits>;
using unique_module = unique_any<module_traits>;
using unique_cotaskmem_string = unique_any<cotaskmem_string_traits>;
using unique_hkey = unique_any<registry_key_traits>;

}  // namespace zolmen
