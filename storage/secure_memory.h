#pragma once
// Zeroing that the optimiser cannot remove, and byte containers that zero
// themselves before their memory is released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zolmen::matrix_rust_platform {

inline void secure_zero(void* data, std::size_t size) noexcept {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

// An allocator that zeroes every block before handing it back, so reallocation
// and destruction never leave secret bytes behind in freed memory.
template <typename T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() noexcept = default;
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_zero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const ZeroingAllocator<U>&) const noexcept { return false; }
};

// Bytes that held secrets, payloads or decrypted records.
using SecureBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// Zeroes the live contents now (before the allocator zeroes the capacity).
inline void wipe(SecureBytes& bytes) noexcept {
  secure_zero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace zolmen::matrix_rust_platform
