#pragma once
// Shared helpers of the exported functions: nothing may throw across the
// DLL boundary, and every property read follows the provider's two-step
// size-query protocol.
#include <windows.h>
#include <ncrypt.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

namespace zolmen::ncrypt_standin {

template <class Body>
[[nodiscard]] SECURITY_STATUS guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return NTE_NO_MEMORY;
  } catch (...) {
    return NTE_INTERNAL_ERROR;
  }
}

// Answers a query for `size` bytes at `value`: the size alone when `out` is
// null, NTE_BUFFER_TOO_SMALL (with the size) when `capacity` is short.
[[nodiscard]] inline SECURITY_STATUS answer_bytes(const void* value, std::size_t size, PBYTE out, DWORD capacity,
                                                  DWORD* result) noexcept {
  if (result == nullptr) return NTE_INVALID_PARAMETER;
  if (size > 0xFFFFFFFFu) return NTE_INTERNAL_ERROR;
  *result = static_cast<DWORD>(size);
  if (out == nullptr) return ERROR_SUCCESS;
  if (capacity < size) return NTE_BUFFER_TOO_SMALL;
  if (size != 0) std::memcpy(out, value, size);
  return ERROR_SUCCESS;
}

[[nodiscard]] inline SECURITY_STATUS answer_dword(DWORD value, PBYTE out, DWORD capacity, DWORD* result) noexcept {
  return answer_bytes(&value, sizeof(value), out, capacity, result);
}

// A string property is returned with its terminating null.
[[nodiscard]] inline SECURITY_STATUS answer_string(const wchar_t* text, PBYTE out, DWORD capacity,
                                                   DWORD* result) noexcept {
  return answer_bytes(text, (wcslen(text) + 1) * sizeof(wchar_t), out, capacity, result);
}

[[nodiscard]] inline bool same_text_ignoring_case(const wchar_t* a, const wchar_t* b) noexcept {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Flags outside `allowed`.
[[nodiscard]] inline bool has_foreign_flags(DWORD flags, DWORD allowed) noexcept { return (flags & ~allowed) != 0; }

}  // namespace zolmen::ncrypt_standin
