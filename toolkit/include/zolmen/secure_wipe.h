#pragma once
// Zeroing that the optimiser cannot remove, for memory that held links,
// secrets, keys or decrypted records.
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zolmen {

inline void SecureWipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#ifdef _WIN32
  ::SecureZeroMemory(data, size);
#else
  // Native builds of the decoding cores (fuzzers) have no SecureZeroMemory;
  // volatile stores are the portable equivalent.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#endif
}

}  // namespace zolmen
