#pragma once
// Byte containers that zero themselves before their memory is released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zolmen/secure_wipe.h"

namespace zolmen {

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
    SecureWipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const ZeroingAllocator<U>&) const noexcept {
    return false;
  }
};

// Bytes that held secrets, payloads or decrypted records.
using SecureBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// Zeroes the live contents now (the allocator zeroes the block when it goes).
inline void Wipe(SecureBytes& bytes) noexcept {
  SecureWipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace zolmen
