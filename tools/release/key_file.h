#pragma once
// The signing key's file: written once, never over an existing file, and
// read back without a copy of the key outside self-wiping memory.
#include <zolmen/secure_bytes.h>

#include <optional>
#include <string>

namespace zolmen::release {

enum class KeyFileWrite { written, exists, failed };

// Creates `path` and writes the key into it. The file is created new in one
// step, so an existing file (or one that appears meanwhile) is never
// touched; a file this call created but could not fill is deleted again.
[[nodiscard]] KeyFileWrite WriteNewKeyFile(const std::wstring& path, const SecureBytes& key) noexcept;

// The whole key file (a private blob is 104 bytes; a longer file is
// refused); absent when it cannot be read.
[[nodiscard]] std::optional<SecureBytes> ReadKeyFile(const std::wstring& path) noexcept;

}  // namespace zolmen::release
